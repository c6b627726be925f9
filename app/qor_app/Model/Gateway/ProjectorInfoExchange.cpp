/*
 * Builds the projector-information request, judges reply chunks and runs the whole blocking TCP
 * exchange with POSIX sockets. RunProjectorInfoExchange connects without blocking, sends the
 * request, half-closes the socket, then feeds each received chunk to a ProjectorInfoReplyHandler.
 * Every wait is a poll bounded by one shared deadline. Whatever the ending, the outcome carries
 * the handler's current model text and serial, so a valid reply followed by a timeout still
 * reports them.
 */
#include "app/qor_app/Model/Gateway/ProjectorInfoExchange.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <QString>
#include <QStringDecoder>

namespace lumora::app {

std::array<uint8_t, 34> ProjectorInfoRequest()
{
    // Value-initialised, so every byte not set below, including 12 to 14 and 18 to 33, is zero.
    std::array<uint8_t, 34> request{};
    const char protocol[] = "XCM/QR.net";
    std::memcpy(request.data(), protocol, 10);
    request[10] = 0x20;
    request[11] = 0x02;
    request[15] = 0x01;
    request[16] = 0x06;
    request[17] = 0x01;
    return request;
}

ProjectorInfoReplyHandler::Verdict ProjectorInfoReplyHandler::onData(const uint8_t* data, size_t size)
{
    // The tests in order; the first that fails makes the chunk invalid.
    if (size < 10)
        return Verdict::unchanged;
    // From here on, each test first checks that the chunk reaches the byte under test; a short
    // chunk gives unchanged rather than invalid.
    if (std::memcmp(data, "XCM/QR.net", 10) != 0)
        return Verdict::invalid;
    const std::array<std::pair<size_t, uint8_t>, 2> header{{{10, 0x20}, {11, 0x02}}};
    for (auto [offset, value] : header) {
        if (size <= offset)
            return Verdict::unchanged;
        if (data[offset] != value)
            return Verdict::invalid;
    }
    if (size <= 13)
        return Verdict::unchanged;
    // Both bytes are read together, so the size test above requires the chunk to reach byte 13
    // first.
    if (data[12] != 0 && data[13] != 0)
        return Verdict::invalid;
    const std::array<std::pair<size_t, uint8_t>, 4> status{{{14, 0x20}, {15, 0x01}, {16, 0x06}, {17, 0x01}}};
    for (auto [offset, value] : status) {
        if (size <= offset)
            return Verdict::unchanged;
        if (data[offset] != value)
            return Verdict::invalid;
    }
    // The serial is every byte from offset 18 to the end of this chunk, decoded as UTF-8.
    QByteArray bytes(reinterpret_cast<const char*>(data + kReplyOffset), static_cast<qsizetype>(size - kReplyOffset));
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString serial = decoder.decode(bytes);
    // A bad encoding or fewer than 4 UTF-16 units still counts as valid, but the stored model text
    // and serial stay as they were.
    if (decoder.hasError() || serial.size() < 4)
        return Verdict::valid;
    // Four characters (not UTF-16 units: a surrogate pair counts once).
    QString model;
    int characters = 0;
    // Example: a serial starting with one surrogate-pair character followed by "ABC" takes 5 units
    // to make the 4-character model text.
    for (qsizetype i = 0; i < serial.size() && characters < 4; ++characters) {
        qsizetype width = serial[i].isHighSurrogate() && i + 1 < serial.size() ? 2 : 1;
        model += serial.mid(i, width);
        i += width;
    }
    // Reached when the serial has 4 or more units but fewer characters, e.g. two surrogate pairs:
    // 4 units, 2 characters.
    if (characters < 4)
        return Verdict::valid;
    m_modelText = model.toStdString();
    m_serial = serial.toStdString();
    return Verdict::valid;
}

namespace {

class Socket {
public:
    // Owns the descriptor and closes it on every return path of the exchange; a failed socket()
    // (negative fd) is not closed.
    explicit Socket(int fd) : m_fd(fd) {}
    ~Socket()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    int fd() const { return m_fd; }

private:
    int m_fd;
};

std::string ErrnoText(const char* what) { return std::string("error: ") + what + ": " + std::strerror(errno); }

} // namespace

ProjectorInfoOutcome RunProjectorInfoExchange(const std::string& address, int port, std::chrono::milliseconds timeout,
                                              const Logger& logger)
{
    (void)logger;  // nothing is logged off the UI thread; the caller logs the outcome
    ProjectorInfoReplyHandler handler;
    auto finish = [&](std::string ending) {
        return ProjectorInfoOutcome{handler.modelText(), handler.serial(), std::move(ending)};
    };
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = htons(static_cast<uint16_t>(port));
    if (port <= 0 || port > 65535 || inet_pton(AF_INET, address.c_str(), &target.sin_addr) != 1)
        return finish("error: not an IPv4 address");
    Socket socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (socket.fd() < 0)
        return finish(ErrnoText("socket"));
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // Clamped at 0 so that a passed deadline makes poll return at once rather than receiving a
    // negative timeout.
    auto remaining = [&]() {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        return static_cast<int>(std::max<int64_t>(0, left.count()));
    };
    if (::connect(socket.fd(), reinterpret_cast<sockaddr*>(&target), sizeof(target)) != 0) {
        // With a non-blocking socket, EINPROGRESS is the normal answer; completion is awaited as
        // writability, and the result is read from SO_ERROR.
        if (errno != EINPROGRESS)
            return finish(ErrnoText("connect"));
        pollfd waiting{socket.fd(), POLLOUT, 0};
        int ready = ::poll(&waiting, 1, remaining());
        if (ready == 0)
            return finish("timeout");
        int error = 0;
        socklen_t length = sizeof(error);
        ::getsockopt(socket.fd(), SOL_SOCKET, SO_ERROR, &error, &length);
        if (ready < 0 || error != 0) {
            errno = error;
            return finish(ErrnoText("connect"));
        }
    }
    auto request = ProjectorInfoRequest();
    size_t sent = 0;
    while (sent < request.size()) {
        ssize_t n = ::send(socket.fd(), request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
        if (n > 0) {
            sent += static_cast<size_t>(n);
            continue;
        }
        // A full send buffer waits for writability against the same deadline, then retries from
        // the first unsent byte.
        if (n < 0 && errno == EAGAIN) {
            pollfd waiting{socket.fd(), POLLOUT, 0};
            if (::poll(&waiting, 1, remaining()) <= 0)
                return finish("timeout");
            continue;
        }
        return finish(ErrnoText("send"));
    }
    ::shutdown(socket.fd(), SHUT_WR);
    std::vector<uint8_t> chunk(4096);
    // The read count is capped; running out of reads ends as "timeout", like the deadline.
    for (int reads = 0; reads < 100000; ++reads) {
        pollfd waiting{socket.fd(), POLLIN, 0};
        int ready = ::poll(&waiting, 1, remaining());
        if (ready == 0)
            return finish("timeout");
        if (ready < 0)
            return finish(ErrnoText("poll"));
        ssize_t n = ::recv(socket.fd(), chunk.data(), chunk.size(), 0);
        // The projector closing its side is the normal end of the exchange.
        if (n == 0)
            return finish("done");
        if (n < 0) {
            if (errno == EAGAIN || errno == EINTR)
                continue;
            return finish(ErrnoText("recv"));
        }
        // Each chunk goes to onData, which tests it from the chunk's first byte; only an invalid
        // verdict stops the loop early.
        if (handler.onData(chunk.data(), static_cast<size_t>(n)) == ProjectorInfoReplyHandler::Verdict::invalid)
            return finish("invalid");
    }
    return finish("timeout");
}

} // namespace lumora::app
