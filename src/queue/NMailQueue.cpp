// The queue's operations: each one guarded, so that nothing thrown below reaches
// the host, and each one a few short transactions, so that no transaction is open
// while a server is being talked to (an Enqueue from another process never waits
// for a send).
#include "NMailQueue.h"

#include "DataFiles.h"
#include "FileLock.h"
#include "NMailServer.h"
#include "NPrefSection.h"
#include "PSendMail.h"
#include "Util.h"
#include "config/Checked.h"
#include "config/Sections.h"
#include "mail/Envelope.h"
#include "queue/Courier.h"
#include "queue/QueueStore.h"
#include "queue/RetryPlan.h"
#include "servers/ServerConnection.h"
#include "servers/StoredLogin.h"

#include <algorithm>
#include <cctype>
#include <ctime>
#include <exception>
#include <memory>
#include <string>

namespace {

using tessaline::queue::QueueStore;
using tessaline::queue::RetryPlan;
using tessaline::queue::StoredMail;
using tessaline::queue::Verdict;

constexpr const char* kSizeLimitEntry = "Queue size limit (KB)";
constexpr const char* kRetryDelaysEntry = "Retry delays (minutes)";
// The default is 262144 KB, which is 256 MB, and applies when the size entry is absent or zero.
constexpr unsigned long kDefaultSizeLimitKB = 256 * 1024;

// Written before each try and replaced by its outcome: a message still showing it
// was being sent when its process ended, and the server may have it already.
constexpr const char* kInterrupted =
    "the process sending it ended during the try; the server may have received it, and it is sent again";

// A failure of the queue whose kind and step are not the store's (kFile).
struct KindedFailure : std::runtime_error {
    KindedFailure(const std::string& what, PFailureKind k, PFailureStep s) : std::runtime_error(what), kind(k), step(s)
    {
    }
    PFailureKind kind;
    PFailureStep step;
};

// Seconds on the system clock; StoredMail's created and nextTry use the same scale, so due times
// are plain sums and comparisons.
std::uint64_t Now()
{
    return static_cast<std::uint64_t>(std::time(nullptr));
}

std::string File()
{
    const std::string file = tessaline::platform::FileBeside(NPrefSection::StoreFile(), "send-queue.sqlite3");
    if (file.empty())
        throw KindedFailure("no place for the send queue (HOME is not set)", PFailureKind::kSettings,
                            PFailureStep::kSettings);
    return file;
}

// The limit in bytes, from a setting in KB; 0 means the default, not "no limit". The cast comes
// before the multiplication because unsigned long has 32 bits on Windows: 4194304 KB times 1024
// would wrap to 0 there.
std::uint64_t SizeLimit()
{
    unsigned long kilobytes = 0;
    tessaline::config::QueueSection().GetIntegerEntry(kSizeLimitEntry, &kilobytes);
    return static_cast<std::uint64_t>(kilobytes == 0 ? kDefaultSizeLimitKB : kilobytes) * 1024;
}

RetryPlan Plan()
{
    PMBString text;
    tessaline::config::QueueSection().GetStringEntry(kRetryDelaysEntry, &text);
    RetryPlan plan;
    std::string why;
    if (!RetryPlan::Parse(text.IsEmpty() ? RetryPlan::kDefault : text.Std(), &plan, &why))
        throw KindedFailure(std::string("the setting \"") + kRetryDelaysEntry + "\" holds " + why,
                            PFailureKind::kSettings, PFailureStep::kSettings);
    return plan;
}

// The Message-ID field of the built text's header, "" when it has none.
std::string MessageIdOf(const std::string& text)
{
    static const std::string kName = "message-id:";
    std::size_t line = 0;
    while (line < text.size()) {
        std::size_t end = text.find("\r\n", line);
        // An empty line ends the header, so a Message-ID quoted in the body is never found. A last
        // line without CR LF ends the search as well.
        if (end == std::string::npos || end == line)
            break;   // the end of the header
        // Strictly longer: a field with nothing after its colon is passed over. The name is
        // compared in lower case, so "Message-ID: <a@b>" matches and yields "<a@b>".
        if (end - line > kName.size()) {
            std::string name = text.substr(line, kName.size());
            for (char& c : name)
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            if (name == kName)
                return tessaline::platform::Trimmed(text.substr(line + kName.size(), end - line - kName.size()));
        }
        line = end + 2;
    }
    return std::string();
}

std::string Joined(const std::vector<std::string>& items, const char* separator)
{
    std::string out;
    for (const std::string& item : items)
        out += (out.empty() ? "" : separator) + item;
    return out;
}

NQueuedMail Shown(const StoredMail& m, const RetryPlan& plan, std::uint64_t now)
{
    NQueuedMail q;
    q.itsId = static_cast<unsigned long long>(m.id);
    q.itsCreated = m.created;
    q.itsMessageId = PMBString(m.messageId);
    q.itsFrom = PMBString(m.from);
    q.itsRecipients = PMBString(Joined(m.recipients, ", "));
    q.itsServer = PMBString(m.server);
    q.itsSize = m.size;
    q.itsTries = m.tries;
    q.itsNextTry = m.failed ? 0 : plan.Due(m.nextTry, now) ? std::min(m.nextTry, now) : m.nextTry;
    q.itsFailed = m.failed;
    q.itsLastReason = PMBString(m.lastReason);
    return q;
}

}  // namespace

struct NMailQueue::Impl {
    PFailureStep lastErrorStep = PFailureStep::kNone;
};

NMailQueue::NMailQueue() : itsImpl(new Impl) {}

NMailQueue::~NMailQueue()
{
    delete itsImpl;
}

// Each operation reaches the store through here, so that what a repair of a
// damaged store lost is told by whichever operation came upon the damage, after
// its own outcome, and by no later one: the repaired store has nothing to tell.
template <class F>
bool NMailQueue::Guarded(const char* what, F&& operation)
{
    itsLastError = PMBString();
    itsLastErrorKind = PFailureKind::kNone;
    itsImpl->lastErrorStep = PFailureStep::kNone;
    std::unique_ptr<QueueStore> store;
    bool ok = false;
    try {
        store = std::make_unique<QueueStore>(File());
        ok = operation(*store);
        if (!ok && itsLastErrorKind == PFailureKind::kNone)
            itsLastErrorKind = PFailureKind::kInternal;
    } catch (const KindedFailure& e) {
        itsLastError = PMBString(std::string(what) + ": " + e.what());
        itsLastErrorKind = e.kind;
        itsImpl->lastErrorStep = e.step;
    } catch (const std::exception& e) {
        // What the store throws: the queue's file cannot be read or written.
        itsLastError = PMBString(std::string(what) + ": " + e.what());
        itsLastErrorKind = tessaline::config::KindOf(e, PFailureKind::kFile);
        itsImpl->lastErrorStep = tessaline::config::StepOf(e, PFailureStep::kFile);
    } catch (...) {
        itsLastError = PMBString(std::string(what) + ": an unexpected failure");
        itsLastErrorKind = PFailureKind::kInternal;
    }
    const std::string repair = store ? store->TakeSalvageReport() : std::string();
    if (!repair.empty())
        itsLastError = PMBString(itsLastError.IsEmpty() ? repair : itsLastError.Std() + "; " + repair);
    return ok;
}

bool NMailQueue::Enqueue(PSendMail& mail, const NMailServer* server, unsigned long long* id)
{
    return Guarded("cannot queue the message", [&](QueueStore& store) {
        PMBString text;
        tessaline::mail::Envelope envelope;
        if (!mail.BuildMessage(&text, &envelope)) {
            itsLastError = PMBString("the message cannot be made: " + mail.LastError().Std());
            itsLastErrorKind = mail.LastErrorKind();
            itsImpl->lastErrorStep = mail.LastErrorStep();
            return false;
        }
        StoredMail stored;
        stored.created = Now();
        stored.nextTry = stored.created;
        stored.from = envelope.from;
        stored.recipients = envelope.recipients;
        stored.utf8Address = envelope.utf8Address;
        const SMTPServer* record = server ? server->GetCurrent() : nullptr;
        if (record)
            stored.server = record->itsAddress.Std() + ":" + std::to_string(record->itsPort & 0xFFFF);
        std::string bytes = text.Std();
        text = PMBString();
        stored.messageId = MessageIdOf(bytes);
        const std::int64_t made = store.Add(stored, bytes, SizeLimit());
        if (id)
            *id = static_cast<unsigned long long>(made);
        return true;
    });
}

bool NMailQueue::SendQueued(NMailServer* server, bool ignoreDelays)
{
    itsSent = itsWaiting = itsFailed = 0;
    return Guarded("cannot send the queue", [&](QueueStore& store) {
        if (!server)
            throw KindedFailure("no server", PFailureKind::kSettings, PFailureStep::kNoServer);
        tessaline::platform::FileLock lock;
        if (!lock.TryLock(store.File() + ".lock")) {
            const std::vector<StoredMail> all = store.List();
            for (const StoredMail& m : all)
                ++(m.failed ? itsFailed : itsWaiting);
            if (!lock.Error().empty())
                throw std::runtime_error(lock.Error());
            throw KindedFailure("another sender (in this process or another) is sending it now",
                                PFailureKind::kTemporary, PFailureStep::kFile);
        }
        store.Check();
        const RetryPlan plan = Plan();
        const std::uint64_t now = Now();
        auto courier = tessaline::queue::MakeCourier(tessaline::servers::CurrentConnection(*server),
                                                     NMailServerLogin::Of(*server));
        Verdict serverDown;   // the server's own failure, once met
        Verdict first;   // the round's first failure
        unsigned long tried = 0, unsent = 0;
        std::string report;   // what happened to each message not sent
        auto note = [&report](const std::string& line) { report += (report.empty() ? "" : "; ") + line; };
        for (StoredMail m : store.List()) {
            if (m.failed || (!ignoreDelays && !plan.Due(m.nextTry, now)))
                continue;
            ++tried;
            std::string bytes;
            Verdict verdict;
            if (!serverDown.reason.empty()) {
                ++m.tries;
                verdict = serverDown;
            } else {
                try {
                    if (!store.Read(m.id, &m, &bytes))
                        continue;   // dropped meanwhile
                } catch (const QueueStore::Damaged& e) {
                    verdict = Verdict{Verdict::kPermanent, e.what(), false, PFailureKind::kFile, PFailureStep::kFile};
                }
                if (verdict.reason.empty()) {
                    ++m.tries;
                    m.lastReason = kInterrupted;
                    store.Update(m);
                    verdict = courier->Send(m.from, m.recipients, m.utf8Address, bytes);
                }
            }
            if (verdict.kind == Verdict::kAccepted) {
                store.Remove(m.id);
                ++itsSent;
                continue;
            }
            ++unsent;
            m.lastReason = verdict.reason;
            m.failed = verdict.kind == Verdict::kPermanent;
            m.nextTry = m.failed ? 0 : now + plan.DelayAfter(m.tries);
            store.Update(m);
            if (verdict.serverWide && serverDown.reason.empty())
                serverDown = verdict;
            if (first.failure == PFailureKind::kNone)
                first = verdict;
            note("message " + std::to_string(m.id) + (m.failed ? " refused for good: " : " waits: ") + verdict.reason);
        }
        for (const StoredMail& m : store.List())
            ++(m.failed ? itsFailed : itsWaiting);
        if (unsent != 0)
            throw KindedFailure(std::to_string(unsent) + " of " + std::to_string(tried) + " not sent: " + report,
                                first.failure, first.step);
        return true;
    });
}

bool NMailQueue::List(std::vector<NQueuedMail>* mails)
{
    return Guarded("cannot list the queue", [&](QueueStore& store) {
        std::vector<NQueuedMail> shown;
        // No whole-file check here, unlike SendQueued: a host may list often, and the
        // check reads every byte of every message (about 0.1 s for 25 MB, measured).
        // What the listing reads of a damaged file still sets the repair going.
        if (tessaline::platform::FileExists(store.File())) {
            // A setting that cannot be read makes SendQueued fail and say so; the
            // listing shows what the default plan would do rather than nothing.
            RetryPlan plan;
            try {
                plan = Plan();
            } catch (const KindedFailure&) {
                std::string unused;
                RetryPlan::Parse(RetryPlan::kDefault, &plan, &unused);
            }
            const std::uint64_t now = Now();
            for (const StoredMail& m : store.List())
                shown.push_back(Shown(m, plan, now));
        }
        if (mails)
            *mails = std::move(shown);
        return true;
    });
}

bool NMailQueue::Drop(unsigned long long id)
{
    return Guarded("cannot drop the message", [&](QueueStore& store) {
        if (!store.Remove(static_cast<std::int64_t>(id)))
            throw KindedFailure("the queue holds no message " + std::to_string(id), PFailureKind::kMessage,
                            PFailureStep::kMessage);
        return true;
    });
}

bool NMailQueue::SendNow(unsigned long long id)
{
    return Guarded("cannot make the message due", [&](QueueStore& store) {
        for (StoredMail m : store.List()) {
            if (m.id != static_cast<std::int64_t>(id))
                continue;
            m.failed = false;
            m.nextTry = Now();
            return store.Update(m);
        }
        throw KindedFailure("the queue holds no message " + std::to_string(id), PFailureKind::kMessage,
                            PFailureStep::kMessage);
    });
}

const PMBString NMailQueue::LastError() const
{
    return itsLastError;
}

PFailureKind NMailQueue::LastErrorKind() const
{
    return itsLastErrorKind;
}

PFailureStep NMailQueue::LastErrorStep() const
{
    return itsImpl->lastErrorStep;
}

// Not guarded: an empty result says there is no place for the file, and LastError keeps what the
// last operation left.
PMBString NMailQueue::StoreFile()
{
    try {
        return PMBString(File());
    } catch (const std::exception&) {
        return PMBString();
    }
}
