// A host's worker threads sending photo mails for a while, for bench/thread_soak.sh.
//
//   bench_thread_soak PHOTO PORT WORKDIR SECONDS THREADS
//
// Each of THREADS threads sends photo mails to 127.0.0.1:PORT until SECONDS have
// passed, with objects of its own, balancing each construction as the README's
// host does. Every mail has its own subject, text and photo (PHOTO with a comment
// segment of its own, kept in WORKDIR). Writes WORKDIR/manifest.tsv, one line per
// mail that SendMail reported sent: subject, text, photo file; prints the counts
// and the sends per second. Exit status 1 when a send failed. Uses the exported
// classes only, as a host.
#include "NMailServer.h"
#include "PSendTessaline.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The photo with a comment segment naming the mail right after the start of image.
std::string OwnPhoto(const std::string& photo, const std::string& tag)
{
    const std::string comment = "photo " + tag;
    const std::size_t length = comment.size() + 2;
    return photo.substr(0, 2) + "\xFF\xFE" + static_cast<char>(length >> 8) + static_cast<char>(length & 0xFF) +
           comment + photo.substr(2);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 6) {
        std::cerr << "usage: bench_thread_soak PHOTO PORT WORKDIR SECONDS THREADS\n";
        return 2;
    }
    const std::string photo = ReadAll(argv[1]);
    const std::string workdir = argv[3];
    const auto seconds = std::chrono::seconds(std::strtol(argv[4], nullptr, 10));
    const int threads = std::atoi(argv[5]);
    if (photo.size() < 4 || threads < 1) {
        std::cerr << "bench_thread_soak: no photo in " << argv[1] << " or no threads\n";
        return 2;
    }
    if (!NMailServer().SetServer("127.0.0.1", std::strtoul(argv[2], nullptr, 10), 1.0f, 0)) {
        std::cerr << "bench_thread_soak: the server cannot be stored\n";
        return 1;
    }

    std::mutex lock;
    std::ofstream manifest(workdir + "/manifest.tsv");
    std::atomic<long> sent{0}, failed{0};
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([&, t] {
            for (int i = 0; std::chrono::steady_clock::now() - start < seconds; ++i) {
                const std::string tag = std::to_string(t) + "-" + std::to_string(i);
                const std::string file = workdir + "/" + tag + ".jpg";
                std::ofstream(file, std::ios::binary) << OwnPhoto(photo, tag);
                const std::string text = "Soak text " + tag + ".";
                std::string problem;
                {
                    PSendTessaline mail;
                    if (!mail.SetHTMLTemplateId(1, true) || !mail.InsertPhoto(PMBString(file))) {
                        problem = mail.LastError().Std();
                    } else {
                        mail.SetBody(PMBString(text));
                        mail.SetTo("Ann <ann@example.org>");
                        mail.SetFrom("me@example.org");
                        mail.SetSubject(PMBString("soak " + tag));
                        NMailServer servers;
                        if (!mail.SendMail(&servers))
                            problem = mail.LastError().Std();
                    }
                }
                PSendMail::TessalineUnInitialize();
                std::lock_guard<std::mutex> hold(lock);
                if (problem.empty()) {
                    ++sent;
                    manifest << "soak " << tag << "\t" << text << "\t" << file << "\n";
                } else {
                    ++failed;
                    std::cerr << "soak " << tag << ": " << problem << "\n";
                }
            }
        });
    for (std::thread& worker : workers)
        worker.join();
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::cout << "threads=" << threads << " seconds=" << elapsed << " sent=" << sent << " failed=" << failed
              << " per_second=" << sent / elapsed << "\n";
    return failed == 0 ? 0 : 1;
}
