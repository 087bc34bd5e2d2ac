// SPDX-License-Identifier: Apache-2.0
#include "tests/support/run_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

namespace testsupport {

namespace {

// The child wrote through a duplicate of this descriptor, which shares its file offset, so reading
// must first go back to the start. Appending by length keeps zero bytes in the output.
std::string Slurp(int descriptor) {
    std::string text;
    char chunk[8192];
    lseek(descriptor, 0, SEEK_SET);
    ssize_t got;
    while ((got = read(descriptor, chunk, sizeof chunk)) > 0) {
        text.append(chunk, static_cast<std::size_t>(got));
    }
    return text;
}

// With its name removed at once, the file lasts until the last descriptor to it closes, so nothing
// is left behind. A file, unlike a pipe, also takes long output without a reader, so the child
// cannot block while the parent waits.
int AnonymousFile() {
    char name[] = "/tmp/tessel-test-output-XXXXXX";
    int descriptor = mkstemp(name);
    if (descriptor < 0) {
        throw std::runtime_error("mkstemp failed");
    }
    unlink(name);
    return descriptor;
}

// Runs `program` with standard output into `out` and standard error into `err`; with
// `ignorePipeSignal`, SIGPIPE is ignored from the start, as a program inherits it.
int RunWith(const std::string& program, const std::vector<std::string>& args, const std::string& workingDirectory,
            int out, int err, bool ignorePipeSignal) {
    pid_t child = fork();
    if (child < 0) {
        throw std::runtime_error("fork failed");
    }
    // The child must never return into the test program, so each failure here ends in _exit, which
    // skips the exit handlers and stream buffers copied from the parent.
    if (child == 0) {
        int in = open("/dev/null", O_RDONLY);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        if (ignorePipeSignal) {
            // An ignored signal stays ignored across execv, whereas a handler would be reset.
            signal(SIGPIPE, SIG_IGN);
        }
        // This precedes execv, so a relative `program` is looked up from the new directory.
        if (!workingDirectory.empty() && chdir(workingDirectory.c_str()) != 0) {
            _exit(127);
        }
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(program.c_str()));
        for (const std::string& arg : args) {
            argv.push_back(const_cast<char*>(arg.c_str()));
        }
        // execv finds the end of the arguments by this null pointer.
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    int status = 0;
    // A signal can interrupt the wait, so it is tried again.
    while (waitpid(child, &status, 0) < 0) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

ProcessResult RunProcess(const std::string& program, const std::vector<std::string>& args,
                         const std::string& workingDirectory) {
    int out = AnonymousFile();
    int err = AnonymousFile();
    ProcessResult result;
    // RunWith returns only after the child has ended, so both files are complete when read.
    result.ExitStatus = RunWith(program, args, workingDirectory, out, err, false);
    result.Stdout = Slurp(out);
    result.Stderr = Slurp(err);
    close(out);
    close(err);
    return result;
}

ProcessResult RunProcessIntoBrokenPipe(const std::string& program, const std::vector<std::string>& args,
                                       const std::string& workingDirectory) {
    int ends[2];
    if (pipe(ends) != 0) {
        throw std::runtime_error("pipe failed");
    }
    // Closed before the fork, so the child inherits no reading end that would keep the pipe whole.
    close(ends[0]);
    int err = AnonymousFile();
    ProcessResult result;
    result.ExitStatus = RunWith(program, args, workingDirectory, ends[1], err, true);
    result.Stderr = Slurp(err);
    close(ends[1]);
    close(err);
    return result;
}

ProcessResult RunTessel(const std::vector<std::string>& args, const std::string& workingDirectory) {
    return RunProcess(TESSEL_BINARY, args, workingDirectory);
}

}  // namespace testsupport
