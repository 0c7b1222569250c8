// The files that vuriz-trace writes a picture or a page into: where a name
// leads, through symbolic links, whether it exists yet or not; and a file
// opened so that a run that writes nothing into it leaves it as it was.
#pragma once

#include <sys/stat.h>

#include <string>

#include "programs/vuriz_host.h"

// Where a path leads: the file it names, following symbolic links as an
// open does, or, where there is no such file, the folder and name that an
// open which creates it would give the new file.
struct file_place {
    bool known = false;     // the path could be followed to an end
    bool exists = false;    // ... and a file is there
    struct stat file = {};  // that file, when it exists
    struct stat folder {};  // the folder it would be made in, when it does not
    std::string name;       // its name there, when it does not
    std::string path;       // the path at the end of the links
};

// Follows path to where it leads.
file_place place_of(const char* path);

// Whether two places are one file: the same existing file, or the same
// name in the same folder.
bool same_place(const file_place& a, const file_place& b);

// A file opened for a picture: nothing in it is changed until the picture
// is written.
struct picture_file {
    file_ptr file;
    bool made = false;    // the open made it: a picture not written leaves none
    std::string made_at;  // the path it was made at, links followed
};

// Opens name for writing without emptying it, making it where it does not
// exist. Returns a picture_file without a file, errno saying why, when it
// cannot be opened.
picture_file open_picture_file(const char* name);

// Empties the file for the picture about to be written into it, when it
// is a regular file; returns false, errno saying why, when it cannot be.
// Requires: nothing has been written to picture's stream.
bool start_picture(const picture_file& picture);

// Closes the file of a picture that is not written: one the open made is
// removed, and one that was there before is left as it was.
void drop_picture(picture_file& picture);
