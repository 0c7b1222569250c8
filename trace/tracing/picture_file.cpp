/*
 * Follows a path through its symbolic links to a file or to the place where one would be made, and
 * opens, empties or drops the files that pictures go into. Opening leaves existing content alone;
 * the caller then either empties the file just before writing or drops it, which removes only a
 * file that the open made. The lookup serves both to compare two names before either is opened and
 * to record the resolved path of a new file, so that dropping it removes the file and not the link
 * that led there.
 */
#include "trace/tracing/picture_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <string_view>

namespace {

// The most links an open follows on its way, as the host allows.
constexpr int most_links_followed = 40;

// The folder part of a path: "." where it has no slash.
std::string folder_of(std::string_view path)
{
    std::size_t slash = path.rfind('/');
    if (slash == std::string_view::npos) {
        return ".";
    }
    return slash == 0 ? "/" : std::string(path.substr(0, slash));
}

// The last part of a path, after its last slash.
std::string_view last_part(std::string_view path)
{
    std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// The target of the link at path, as a path from the working directory,
// or "" when it cannot be read.
std::string link_target(const std::string& path)
{
    char target[PATH_MAX];
    ssize_t n = readlink(path.c_str(), target, sizeof target);
    // readlink adds no final null, so the length alone bounds the text; a target that fills the
    // buffer may have been cut and counts as unreadable.
    if (n <= 0 || static_cast<std::size_t>(n) == sizeof target) {
        return "";
    }
    std::string_view t(target, static_cast<std::size_t>(n));
    // A relative target counts from the link's own folder: "out/a" linking to "../b" gives
    // "out/../b".
    return t[0] == '/' ? std::string(t) : folder_of(path) + "/" + std::string(t);
}

}  // namespace

file_place place_of(const char* path)
{
    file_place p;
    p.path = path;
    // The count runs from 0 to 40, so what 40 links lead to is still looked at; a 41st link leaves
    // the place unknown.
    for (int links = 0; links <= most_links_followed; links++) {
        struct stat here = {};
        if (lstat(p.path.c_str(), &here) == 0 && S_ISLNK(here.st_mode)) {
            p.path = link_target(p.path);
            if (p.path.empty()) {
                return p;
            }
            continue;
        }
        if (stat(p.path.c_str(), &p.file) == 0) {
            p.known = p.exists = true;
            return p;
        }
        std::string_view name = last_part(p.path);
        p.name = std::string(name);
        // errno is still that of the stat above: only a missing entry has a place to be made in,
        // and an open cannot make a file called "", "." or "..".
        p.known = errno == ENOENT && !name.empty() && name != "." && name != ".." &&
                  stat(folder_of(p.path).c_str(), &p.folder) == 0;
        return p;
    }
    return p;
}

bool same_place(const file_place& a, const file_place& b)
{
    if (!a.known || !b.known || a.exists != b.exists) {
        return false;
    }
    if (a.exists) {
        // An inode number is unique only within its device, so both must agree; two hard links to
        // one file compare equal.
        return a.file.st_dev == b.file.st_dev && a.file.st_ino == b.file.st_ino;
    }
    return a.folder.st_dev == b.folder.st_dev && a.folder.st_ino == b.folder.st_ino && a.name == b.name;
}

picture_file open_picture_file(const char* name)
{
    picture_file picture;
    int fd = open(name, O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT) {
        picture.made_at = place_of(name).path;
        fd = open(name, O_WRONLY | O_NOCTTY | O_CLOEXEC | O_CREAT, 0666);
        picture.made = fd >= 0;
    }
    if (fd < 0) {
        return picture;
    }
    picture.file.reset(fdopen(fd, "w"));
    if (!picture.file) {
        // close and unlink may change errno, which must still tell the caller why fdopen failed.
        int saved = errno;
        close(fd);
        drop_picture(picture);
        errno = saved;
    }
    return picture;
}

bool start_picture(const picture_file& picture)
{
    struct stat s = {};
    int fd = fileno(picture.file.get());
    // A terminal or a FIFO has no content to cut, so it counts as ready without ftruncate.
    return fstat(fd, &s) == 0 && (!S_ISREG(s.st_mode) || ftruncate(fd, 0) == 0);
}

void drop_picture(picture_file& picture)
{
    picture.file.reset();
    if (picture.made) {
        unlink(picture.made_at.c_str());
        picture.made = false;
    }
}
