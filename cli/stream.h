#pragma once

#include <ostream>

// `pellucine-cli stream [--zo X] [--m X] [--a X] [--c X] [--count N]
// [--format u32|double|text] [--output FILE]`. args are the words after "stream". The
// values go to standard output itself (or the file), in large blocks; out takes only the
// help. Returns the process exit code: 0 done or the reader gone, 1 a value without a u32
// form or a failed write, 2 usage error, 130 interrupted.
int streamCommand(int argc, const char* const* args, std::ostream& out, std::ostream& err);
