// The message text as it goes on the wire after DATA, made while the message is
// written: every line ended by CR LF (a CR LF, a lone CR and a lone LF each end one
// line), a dot that begins a line doubled, and after the last line ".". Works on
// runs between line ends, so a line costs two memchr calls and a copy, and text that
// comes as wire lines (WriteLines: base64) passes through unscanned. As a file
// (Form::kFile) the text is the wire's before dot-stuffing: line ends made CR LF,
// nothing doubled, nothing added at the end.
//
// The result leaves in chunks of at most the capacity given, each through the one
// sink, in order; large runs go to the sink straight from the caller's memory. What
// the sink throws passes to the writer of the message.
#ifndef TESSALINE_SMTP_DATAENCODER_H
#define TESSALINE_SMTP_DATAENCODER_H

#include "mime/Message.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace tessaline {
namespace smtp {

class DataEncoder : public mime::Output {
public:
    using Sink = std::function<void(const char* data, std::size_t size)>;
    // kCount: as kWire, but a content of wire lines at a line start is counted by its
    // size (Skipped) instead of being read and handed over.
    enum class Form { kWire, kFile, kCount };
    static constexpr std::size_t kDefaultCapacity = 256 * 1024;
    explicit DataEncoder(Sink sink, std::size_t capacity = kDefaultCapacity, Form form = Form::kWire);

    void Write(const char* data, std::size_t size) override;
    void WriteLines(const char* data, std::size_t size) override;
    void WriteContent(const mime::BodyContent& content) override;
    // On the wire: ends an unfinished last line and adds ".\r\n". Hands over what
    // is left.
    void Finish();
    // The same without the ".\r\n", for a sender that sends the final line itself.
    void FinishLines();
    // The dots doubled so far: the wire holds the message, these and ".\r\n".
    std::uint64_t DoubledDots() const { return itsDoubledDots; }
    // The bytes a count took by size alone.
    std::uint64_t Skipped() const { return itsSkipped; }

private:
    void Put(const char* data, std::size_t size);
    void Flush();
    Sink itsSink;
    std::size_t itsCapacity;
    Form itsForm;
    std::string itsBuffer;
    bool itsLineStart = true;
    bool itsAfterCr = false;   // the last byte was a CR: an LF right behind it ends no line
    std::uint64_t itsDoubledDots = 0;
    std::uint64_t itsSkipped = 0;
};

}  // namespace smtp
}  // namespace tessaline

#endif
