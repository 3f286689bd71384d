// The send-later queue: adding, sending, listing, dropping.
#include "capi/Queue.h"

#include "capi/Mail.h"
#include "capi/Servers.h"

#include <stdexcept>
#include <string>

using namespace tessaline::capi;

namespace {

Outcome QueueOutcome(bool ok, const NMailQueue& queue, tessaline_status step)
{
    return ok ? Ok() : FailedOf(queue, step, "the queue failed");
}

// The listed mail at index; nullptr for one that is none.
const NQueuedMail* Listed(const tessaline_queue* queue, uint32_t index)
{
    return Own(queue) && index < queue->listed.size() ? &queue->listed[index] : nullptr;
}

}  // namespace

extern "C" {

TESSALINE_API tessaline_status tessaline_queue_new(tessaline_queue** queue)
{
    return NewHandle(queue, "the queue", TESSALINE_E_FAILED, [] { return Wrapping(&tessaline_queue::queue); });
}

TESSALINE_API void tessaline_queue_free(tessaline_queue* queue)
{
    delete Own(queue);
}

TESSALINE_API tessaline_status tessaline_queue_add(tessaline_queue* queue, tessaline_mail* mail,
                                                   const tessaline_servers* servers, uint64_t* id)
{
    return Guarded(queue, TESSALINE_E_FILE, [&] {
        if (!Own(mail))
            throw std::invalid_argument(NotOwned(mail));
        if (servers && !Own(servers))
            throw std::invalid_argument(NotOwned(servers));
        unsigned long long number = 0;
        if (queue->queue->Enqueue(*mail->mail, servers ? servers->list.get() : nullptr, &number)) {
            if (id)
                *id = number;
            return Ok();
        }
        // A mail that cannot be built has the status of its own reason; the queue's
        // reason says so in its words.
        const PSendMail& m = *mail->mail;
        const bool unbuilt = !m.LastError().IsEmpty();
        Outcome outcome = Failed(unbuilt ? m.LastError().Std() : queue->queue->LastError().Std(),
                                 queue->queue->LastErrorKind(), queue->queue->LastErrorStep(), TESSALINE_E_FILE,
                                 "the mail was not queued");
        if (unbuilt && !queue->queue->LastError().IsEmpty())
            outcome.reason = queue->queue->LastError().Std();
        return outcome;
    });
}

TESSALINE_API tessaline_status tessaline_queue_send(tessaline_queue* queue, tessaline_servers* servers,
                                                    int ignore_delays)
{
    return Guarded(queue, TESSALINE_E_FAILED, [&] {
        if (!Own(servers))
            throw std::invalid_argument(NotOwned(servers));
        return QueueOutcome(queue->queue->SendQueued(servers->list.get(), ignore_delays != 0), *queue->queue,
                            TESSALINE_E_FAILED);
    });
}

TESSALINE_API uint32_t tessaline_queue_sent_count(const tessaline_queue* queue)
{
    return Own(queue) ? static_cast<uint32_t>(queue->queue->SentCount()) : 0;
}

TESSALINE_API uint32_t tessaline_queue_waiting_count(const tessaline_queue* queue)
{
    return Own(queue) ? static_cast<uint32_t>(queue->queue->WaitingCount()) : 0;
}

TESSALINE_API uint32_t tessaline_queue_failed_count(const tessaline_queue* queue)
{
    return Own(queue) ? static_cast<uint32_t>(queue->queue->FailedCount()) : 0;
}

TESSALINE_API tessaline_status tessaline_queue_list(tessaline_queue* queue, uint32_t* count)
{
    return Guarded(queue, TESSALINE_E_FILE, [&] {
        queue->listed.clear();
        const bool ok = queue->queue->List(&queue->listed);
        if (count)
            *count = static_cast<uint32_t>(queue->listed.size());
        return QueueOutcome(ok, *queue->queue, TESSALINE_E_FILE);
    });
}

TESSALINE_API uint64_t tessaline_queue_entry_number(tessaline_queue* queue, uint32_t index,
                                                    tessaline_queue_number field)
{
    const NQueuedMail* m = Listed(queue, index);
    if (!m)
        return 0;
    switch (field) {
    case TESSALINE_QUEUE_ID: return m->itsId;
    case TESSALINE_QUEUE_CREATED: return m->itsCreated;
    case TESSALINE_QUEUE_SIZE: return m->itsSize;
    case TESSALINE_QUEUE_TRIES: return m->itsTries;
    case TESSALINE_QUEUE_NEXT_TRY: return m->itsNextTry;
    case TESSALINE_QUEUE_FAILED: return m->itsFailed ? 1 : 0;
    case TESSALINE_QUEUE_NUMBER_INT: break;
    }
    return 0;
}

TESSALINE_API const char* tessaline_queue_entry_text(tessaline_queue* queue, uint32_t index,
                                                     tessaline_queue_text field)
{
    const NQueuedMail* m = Listed(queue, index);
    if (!m)
        return nullptr;
    const PMBString* text = nullptr;
    switch (field) {
    case TESSALINE_QUEUE_MESSAGE_ID: text = &m->itsMessageId; break;
    case TESSALINE_QUEUE_FROM: text = &m->itsFrom; break;
    case TESSALINE_QUEUE_RECIPIENTS: text = &m->itsRecipients; break;
    case TESSALINE_QUEUE_SERVER: text = &m->itsServer; break;
    case TESSALINE_QUEUE_LAST_REASON: text = &m->itsLastReason; break;
    case TESSALINE_QUEUE_TEXT_INT: break;
    }
    return text ? GuardedText(queue, [&] { return text->Std(); }) : nullptr;
}

TESSALINE_API tessaline_status tessaline_queue_drop(tessaline_queue* queue, uint64_t id)
{
    return Guarded(queue, TESSALINE_E_FILE, [&] {
        return QueueOutcome(queue->queue->Drop(id), *queue->queue, TESSALINE_E_FILE);
    });
}

TESSALINE_API tessaline_status tessaline_queue_send_now(tessaline_queue* queue, uint64_t id)
{
    return Guarded(queue, TESSALINE_E_FILE, [&] {
        return QueueOutcome(queue->queue->SendNow(id), *queue->queue, TESSALINE_E_FILE);
    });
}

TESSALINE_API const char* tessaline_queue_file(tessaline_queue* queue)
{
    return GuardedText(queue, [] { return NMailQueue::StoreFile().Std(); });
}

}  // extern "C"
