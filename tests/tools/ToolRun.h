// Runs the tessaline program as a user runs it, for the tests of the program.
#ifndef TESSALINE_TEST_TOOLRUN_H
#define TESSALINE_TEST_TOOLRUN_H

#include "TestEnv.h"

#include <Poco/Pipe.h>
#include <Poco/PipeStream.h>
#include <Poco/Process.h>
#include <Poco/StreamCopier.h>

#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#endif

namespace tessaline {
namespace test {

// What one run of the program did.
struct Outcome {
    int status;
    std::string out;
    std::string err;
};

// args are the bytes the program's argv receives: on Windows in the ANSI code page,
// as a host's strings are. Poco starts a Windows program with UTF-16 made from
// UTF-8, so there they are recoded on the way.
inline Outcome Tessaline(const std::vector<std::string>& args, const std::string& input = "",
                  const Poco::Process::Env& env = Poco::Process::Env())
{
    Poco::Pipe in, out, err;
#ifdef _WIN32
    std::vector<std::string> launched;
    for (const std::string& arg : args)
        launched.push_back(Recoded(arg, CP_ACP, CP_UTF8));
#else
    const std::vector<std::string>& launched = args;
#endif
    // EnvironmentWith: Poco gives a Windows child only the variables it is handed.
    Poco::ProcessHandle handle =
        Poco::Process::launch(TESSALINE_CLI, launched, &in, &out, &err, env.empty() ? env : EnvironmentWith(env));
    {
        Poco::PipeOutputStream stdinStream(in);
        stdinStream << input;
    }
    in.close();
    Outcome r;
    Poco::PipeInputStream outStream(out), errStream(err);
    Poco::StreamCopier::copyToString(outStream, r.out);
    Poco::StreamCopier::copyToString(errStream, r.err);
    r.status = handle.wait();
#ifdef _WIN32
    // A console program's standard streams are in text mode there: each line ends in
    // CR LF, as Windows users expect; the checks below read lines.
    for (std::string* text : {&r.out, &r.err})
        for (std::size_t at; (at = text->find("\r\n")) != std::string::npos;)
            text->erase(at, 1);
#endif
    return r;
}

}  // namespace test
}  // namespace tessaline

#endif
