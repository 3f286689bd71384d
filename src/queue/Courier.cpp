#include "queue/Courier.h"

#include "mime/Message.h"
#include "smtp/Dialogue.h"

#include <exception>

namespace tessaline {
namespace queue {

namespace {

bool StartsWith(const std::string& text, const char* prefix)
{
    return text.compare(0, std::char_traits<char>::length(prefix), prefix) == 0;
}

// Each message is one dialogue of its own; the stored bytes already are the
// wire's text (CR LF line ends), so the data encoder only doubles leading dots.
class DialogueCourier : public Courier {
public:
    DialogueCourier(smtp::Connection connection, std::string password, std::string token)
        : itsConnection(std::move(connection)), itsPassword(std::move(password)), itsToken(std::move(token))
    {
    }
    ~DialogueCourier() override
    {
        for (std::string* secret : {&itsPassword, &itsToken})
            secret->assign(secret->size(), '\0');
    }

    Verdict Send(const std::string& from, const std::vector<std::string>& recipients,
                 const std::string& bytes) override
    {
        try {
            return Classify(smtp::Deliver(itsConnection, {itsPassword, itsToken}, from, recipients,
                                          [&bytes](mime::Output& out) { out.Write(bytes.data(), bytes.size()); }));
        } catch (const std::exception& e) {
            return Verdict{Verdict::kTemporary, std::string("delivery failed: ") + e.what(), false};
        }
    }

private:
    smtp::Connection itsConnection;
    std::string itsPassword;
    std::string itsToken;
};

}  // namespace

Verdict Classify(const std::string& reason)
{
    if (reason.empty())
        return Verdict{};
    static const char* const kMessageSteps[] = {"MAIL FROM:", "RCPT TO:", "DATA ", "end of data "};
    for (const char* step : kMessageSteps)
        if (StartsWith(reason, step))
            return Verdict{reason.find(" refused: 5") != std::string::npos ? Verdict::kPermanent : Verdict::kTemporary,
                           reason, false};
    if (StartsWith(reason, "the message is "))   // larger than the server takes
        return Verdict{Verdict::kPermanent, reason, false};
    if (StartsWith(reason, "delivery failed: "))
        return Verdict{Verdict::kTemporary, reason, false};
    return Verdict{Verdict::kTemporary, reason, true};
}

std::unique_ptr<Courier> MakeCourier(const smtp::Connection& connection, const std::string& password,
                                     const std::string& token)
{
    return std::make_unique<DialogueCourier>(connection, password, token);
}

}  // namespace queue
}  // namespace tessaline
