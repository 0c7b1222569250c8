// The quiz's page: the problem, a field for each answer, the answers as a
// file to hand in, and, where the page holds the key, the marks.
"use strict";

const quiz = JSON.parse(document.getElementById("quiz").textContent);
const form = document.getElementById("answers");

// The sheet in its parts, each question with its field under it. The text
// sheet's lines flow as paragraphs, one for each rule or setting it
// states; its indented lines, the commands, are a list.
const STARTS = /^(Lab settings|Steps|Sleeping|No process sleeps|Why the scheduler|The rules)/;
const part = (id, lines) => {
  const where = document.getElementById(id);
  let paragraph = null;
  let list = null;
  for (const line of lines) {
    if (line.startsWith("  ")) {
      if (list === null) {
        list = document.createElement("ul");
        list.className = "commands";
        where.append(list);
      }
      const item = document.createElement("li");
      item.textContent = line.trim();
      list.append(item);
      paragraph = null;
      continue;
    }
    if (paragraph === null || list !== null || STARTS.test(line)) {
      paragraph = document.createElement("p");
      where.append(paragraph);
      list = null;
    }
    paragraph.textContent += (paragraph.textContent === "" ? "" : " ") + line;
  }
};
document.getElementById("title").textContent =
  quiz.student !== "" ? "VURIZ quiz for " + quiz.student : "VURIZ quiz";
document.getElementById("quiz-line").textContent = "quiz: " + quiz.line;
part("workload", quiz.workload);
part("definitions", quiz.definitions);
document.getElementById("how-to-answer").textContent =
  "Answer each question in its field: a number of ticks or lines, a pid, or for who holds the processor " +
  "its pid and the reason (PID WHY).";
document.getElementById("hand-in").textContent =
  "When you have answered, press \u201cShow my answers as a file\u201d, copy the text into a plain text file " +
  "named " + (quiz.student !== "" ? quiz.student : "after you") + ".txt and hand it in as your teacher asks. " +
  "Its first line names your quiz: keep it as it is.";
const list = document.getElementById("questions");
quiz.questions.forEach((q, i) => {
  const item = document.createElement("li");
  const label = document.createElement("label");
  label.htmlFor = "answer-" + (i + 1);
  label.textContent = q.text;
  const field = document.createElement("input");
  field.id = "answer-" + (i + 1);
  field.type = "text";
  const mark = document.createElement("span");
  mark.className = "mark";
  mark.id = "mark-" + (i + 1);
  mark.setAttribute("aria-live", "polite");
  item.append(label, field, mark);
  list.append(item);
});

// The words an answer is compared by, as vuriz-trace --check compares
// them: lower case, split at blanks, commas, semicolons and brackets, the
// unit words left out; its numbers first in order, its other words sorted.
function comparedForm(value) {
  const units = new Set(["pid", "tick", "ticks", "line", "lines"]);
  const words = value.toLowerCase().split(/[ \t\n\v\f\r,;()[\]]+/).filter((w) => w !== "" && !units.has(w));
  const numbers = words.filter((w) => billionths(w) !== null);
  const others = words.filter((w) => billionths(w) === null).sort();
  return numbers.concat(others);
}

// A word as a number in billionths (a BigInt): decimal digits with at most
// one point inside them, up to nine before it; decimals past the ninth
// dropped. null for any other word.
function billionths(word) {
  const m = /^([0-9]{1,9})(?:\.([0-9]+))?$/.exec(word);
  if (m === null) {
    return null;
  }
  const decimals = (m[2] || "").slice(0, 9).padEnd(9, "0");
  return BigInt(m[1]) * 1000000000n + BigInt(decimals);
}

// Whether a given answer is the key's: the same numbers within half a
// hundredth, the same words.
function isRight(given, expected) {
  const g = comparedForm(given);
  const e = comparedForm(expected);
  if (g.length === 0 || g.length !== e.length) {
    return false;
  }
  return g.every((w, i) => {
    const a = billionths(w);
    const b = billionths(e[i]);
    if (a !== null && b !== null) {
      const d = a > b ? a - b : b - a;
      return d < 5000000n;
    }
    return a === null && b === null && w === e[i];
  });
}

// The answers as the file --check and --mark read.
function answerFile() {
  let text = "quiz: " + quiz.line + "\n";
  quiz.questions.forEach((q, i) => {
    const value = document.getElementById("answer-" + (i + 1)).value.trim();
    if (value !== "") {
      text += (i + 1) + ": " + value + "\n";
    }
  });
  return text;
}

document.getElementById("save").addEventListener("click", () => {
  const file = document.getElementById("file");
  file.value = answerFile();
  document.getElementById("file-box").hidden = false;
  file.select();
});

const check = document.getElementById("check");
if (!quiz.questions.every((q) => typeof q.answer === "string")) {
  check.hidden = true; // a page without the key: hand in the file instead
}
check.addEventListener("click", () => {
  let right = 0;
  quiz.questions.forEach((q, i) => {
    const value = document.getElementById("answer-" + (i + 1)).value;
    const mark = value.trim() === "" ? "missing" : isRight(value, q.answer) ? "right" : "wrong";
    right += mark === "right" ? 1 : 0;
    const span = document.getElementById("mark-" + (i + 1));
    span.className = "mark " + mark;
    span.textContent = mark === "wrong" ? "wrong: " + q.hint : mark;
  });
  document.getElementById("score").textContent = right + " of " + quiz.questions.length + " right";
});
