// The projector web interface's replies as the drawing-data receiver reads
// them: for the check, the download and the delete request, a status code
// and a body (or a failure of the request) taken from the input. The
// receiver's verdicts must follow the status and body, the downloaded bytes
// must be the body's, and no body text may reach a failure reason.
//
// Input: byte 0 picks the projector address, then one reply per request:
// a kind byte (reply, time-out, refusal, other failure, cancelled), a 16-bit status
// code, a 16-bit body length and the body.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/qor_app/Model/Gateway/Qdf2Receiver.h"

namespace {

using namespace lumora::app;

void Check(bool condition)
{
    if (!condition)
        std::abort();
}

class Reader {
public:
    Reader(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    uint8_t U8() { return m_offset < m_size ? m_data[m_offset++] : 0; }
    uint16_t U16() { return static_cast<uint16_t>(U8() | (U8() << 8)); }
    std::string Take(size_t length)
    {
        const size_t left = m_size - m_offset;
        if (length > left)
            length = left;
        std::string bytes(reinterpret_cast<const char*>(m_data) + m_offset, length);
        m_offset += length;
        return bytes;
    }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_offset = 0;
};

// One scripted reply: a response, or the exception the client would throw.
struct Reply {
    uint8_t kind = 0;
    HttpResponse response;
};

Reply ReadReply(Reader& in)
{
    Reply reply;
    reply.kind = in.U8() % 9;
    reply.response.statusCode = in.U16();
    if (reply.response.statusCode == 2)
        reply.response.statusCode = 200; // a short way to the accepted code
    reply.response.body = in.Take(in.U16());
    reply.response.bodyBytes.assign(reply.response.body.begin(), reply.response.body.end());
    return reply;
}

constexpr uint8_t kCancelled = 8;

class ScriptedClient final : public WebApiClientIf {
public:
    void init() override {}
    void dispose() override {}
    void cancelRequests() override {}
    Task<HttpResponse> request(std::string, std::map<std::string, std::string>, int) override { return Answer(); }
    Task<HttpResponse> requestNoHeader(std::string, int) override { return Answer(); }

    Reply next;

private:
    Task<HttpResponse> Answer()
    {
        const Reply reply = next;
        switch (reply.kind) {
        case 5: throw WebApiTimeoutException("timed out");
        case 6: throw WebApiException("refused");
        case 7: throw std::runtime_error("other");
        case kCancelled: throw WebApiCancelledException("cancelled");
        default: break;
        }
        co_return reply.response;
    }
};

// The task's result; the fake client never suspends, so it is there at once.
template<class T>
T Result(Task<T> task)
{
    std::optional<T> value;
    auto run = [](Task<T>& inner, std::optional<T>& out) -> Task<void> { out.emplace(co_await inner); };
    Task<void> runner = run(task, value);
    Check(value.has_value());
    return *value;
}

bool Accepted(const Reply& reply) { return reply.kind < 5 && reply.response.statusCode == 200; }

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > 65536 * 3)
        return 0;
    Reader in(data, size);
    static const char* const kAddresses[] = {"192.0.2.5", "2001:db8::5", "[2001:db8::6]", "not an address"};
    auto client = std::make_shared<ScriptedClient>();
    Qdf2Receiver receiver(client);
    const char* address = kAddresses[in.U8() % 4];
    receiver.init(address);
    const bool usable = std::string(address) != "not an address";

    client->next = ReadReply(in);
    const CheckQdf2Response check = Result(receiver.checkQdf2());
    const Reply& checked = client->next;
    if (!usable)
        Check(check.kind == CheckQdf2Response::Case::checkFailed);
    else if (checked.kind == kCancelled)
        Check(check.kind == CheckQdf2Response::Case::cancelled);
    else if (Accepted(checked) && checked.response.body == "01")
        Check(check.kind == CheckQdf2Response::Case::fileExist);
    else if (Accepted(checked) && checked.response.body == "00")
        Check(check.kind == CheckQdf2Response::Case::fileNotFound);
    else
        Check(check.kind == CheckQdf2Response::Case::checkFailed);
    // A body other than the two answers is told by its size only.
    if (usable && Accepted(checked) && checked.response.body != "01" && checked.response.body != "00")
        Check(check.reason == "Unexpected check answer of " + std::to_string(checked.response.body.size()) + " bytes");
    (void)check.toString();

    client->next = ReadReply(in);
    const FileReceivePjResponse file = Result(receiver.requestQdf2());
    const Reply& downloaded = client->next;
    const bool expected = usable && Accepted(downloaded) && !downloaded.response.bodyBytes.empty();
    Check(file.isSucceeded() == expected);
    Check(file.isCancelled() == (usable && downloaded.kind == kCancelled));
    if (expected)
        Check(file.data == downloaded.response.bodyBytes);

    client->next = ReadReply(in);
    const FileReceiveResult deleted = Result(receiver.notifyReceivedEnd());
    Check(deleted.isSucceeded() == (usable && Accepted(client->next)));
    receiver.dispose();
    return 0;
}
