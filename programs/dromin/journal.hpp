// JN: undo journals that make an import all or nothing for each EKL file.
//
// The EKL engine writes cached blocks back in no particular order, so a run
// killed part way (power cut, SIGKILL) can leave a file whose blocks
// disagree.  Before the first change to a file the importer keeps its
// previous content in "<file>.JNL" (an empty journal stands for a file that
// did not exist); once the file has been closed the journal is deleted.  A
// journal still present when the file is next opened means that the run
// before was interrupted: the file is put back as it was, so running the
// import again gives the same records as one uninterrupted run.
#pragma once

#include <string>

// Puts the file back from a journal left by an interrupted run, if there is
// one; returns 1 when it did.
int JNrecover(const std::string& ekl_name);

// Keeps the current content of an existing file in its journal.
void JNbegin(const std::string& ekl_name);

// Records that the file is about to be created.
void JNbegin_new(const std::string& ekl_name);

// The file is complete and closed: its content reaches the disk, then the
// journal is deleted.
void JNcommit(const std::string& ekl_name);
