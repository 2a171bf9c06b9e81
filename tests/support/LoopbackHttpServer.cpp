#include "support/LoopbackHttpServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <stdexcept>

namespace tarn::test
{

namespace
{
    // One deadline per client, shared by every read of its head and body, counted from the start
    // of serve.
    constexpr auto clientTimeout = std::chrono::seconds (5);

    // The <= bound yields one more piece after a trailing newline, so "a\nb\n" gives "a", "b" and
    // "", and an empty body gives one empty line.
    std::vector<std::string> linesOf (const std::vector<LoopbackHttpServer::Request>& requests)
    {
        std::vector<std::string> lines;
        for (const auto& request : requests)
        {
            std::size_t start = 0;
            while (start <= request.body.size())
            {
                const auto end = std::min (request.body.find ('\n', start), request.body.size());
                lines.push_back (request.body.substr (start, end - start));
                start = end + 1;
            }
        }
        return lines;
    }

    // Counts 1 plus the newlines, the same number linesOf would produce, without building strings.
    // This lets waitForBodyLines test it cheaply under the lock on each wakeup.
    std::size_t lineCountOf (const std::vector<LoopbackHttpServer::Request>& requests)
    {
        std::size_t count = 0;
        for (const auto& request : requests)
            count += 1 + (std::size_t) std::count (request.body.begin(), request.body.end(), '\n');
        return count;
    }

    std::string toLower (std::string text)
    {
        std::transform (text.begin(), text.end(), text.begin(), [] (unsigned char c) { return (char) std::tolower (c); });
        return text;
    }

    // Strips only spaces and tabs. An all-blank string becomes empty.
    std::string trim (const std::string& text)
    {
        const auto first = text.find_first_not_of (" \t");
        if (first == std::string::npos)
            return {};
        return text.substr (first, text.find_last_not_of (" \t") - first + 1);
    }

    // MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE. On an error or a zero return the rest
    // is silently left unsent.
    void sendAll (int socket, const std::string& data)
    {
        std::size_t sent = 0;
        while (sent < data.size())
        {
            const auto n = ::send (socket, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
            if (n <= 0)
                return;
            sent += (std::size_t) n;
        }
    }

    // Reads more bytes into buffer; false on close, error, timeout or once
    // wake is readable (the server stops).
    bool readSome (int socket, std::string& buffer, std::chrono::steady_clock::time_point deadline, int wake)
    {
        const auto remaining = std::chrono::duration_cast<std::chrono::milliseconds> (deadline - std::chrono::steady_clock::now()).count();
        if (remaining <= 0)
            return false;

        pollfd descriptors[] { { socket, POLLIN, 0 }, { wake, POLLIN, 0 } };
        // Nothing ever reads wake, so once stop() writes to it, it stays readable and every later
        // poll here and in run returns at once.
        if (::poll (descriptors, 2, (int) remaining) <= 0 || descriptors[1].revents != 0)
            return false;

        char chunk[4096];
        const auto n = ::recv (socket, chunk, sizeof (chunk), 0);
        if (n <= 0)
            return false;

        buffer.append (chunk, (std::size_t) n);
        return true;
    }
} // namespace

LoopbackHttpServer::LoopbackHttpServer (std::chrono::milliseconds maxLifetime)
{
    listener = ::socket (AF_INET, SOCK_STREAM, 0);
    if (listener < 0)
        throw std::runtime_error ("LoopbackHttpServer: socket() failed");

    // The counter starts at 0, so wake is not readable until stop() writes to it.
    wake = ::eventfd (0, EFD_CLOEXEC);
    if (wake < 0)
    {
        ::close (listener);
        throw std::runtime_error ("LoopbackHttpServer: eventfd() failed");
    }

    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
    // Port 0 lets the kernel choose a free port. getsockname then writes the chosen one back into
    // address.
    address.sin_port = 0;

    socklen_t length = sizeof (address);
    if (::bind (listener, reinterpret_cast<sockaddr*> (&address), sizeof (address)) != 0
        || ::listen (listener, 16) != 0
        || ::getsockname (listener, reinterpret_cast<sockaddr*> (&address), &length) != 0)
    {
        ::close (listener);
        ::close (wake);
        throw std::runtime_error ("LoopbackHttpServer: cannot listen on 127.0.0.1");
    }

    boundPort = ntohs (address.sin_port);
    // The thread starts last, once listener, wake and boundPort are all set, because run uses
    // them.
    thread = std::thread ([this, maxLifetime] { run (maxLifetime); });
}

LoopbackHttpServer::~LoopbackHttpServer()
{
    // stop() joins the thread before wake is closed, so the thread never polls a closed
    // descriptor.
    stop();
    ::close (wake);
}

void LoopbackHttpServer::stop()
{
    {
        // Setting the flag under the mutex means a hang wait cannot check the predicate and then
        // miss this notify before it sleeps.
        const std::lock_guard lock (mutex);
        stopRequested = true;
    }
    stopping.notify_all();
    const uint64_t one = 1;
    [[maybe_unused]] const auto written = ::write (wake, &one, sizeof (one));
    if (thread.joinable())
        thread.join();

    // Resetting listener to -1 makes a second stop(), such as the destructor's after an explicit
    // call, leave the descriptor alone.
    if (listener >= 0)
    {
        ::close (listener);
        listener = -1;
    }
}

std::string LoopbackHttpServer::baseUrl() const
{
    return "http://127.0.0.1:" + std::to_string (boundPort);
}

void LoopbackHttpServer::scriptReplies (std::deque<Reply> replies, Reply otherwise)
{
    const std::lock_guard lock (mutex);
    // Replaces whatever is left of the previous script.
    scripted = std::move (replies);
    fallback = otherwise;
}

std::vector<LoopbackHttpServer::Request> LoopbackHttpServer::requests() const
{
    const std::lock_guard lock (mutex);
    return received;
}

bool LoopbackHttpServer::waitForRequests (std::size_t count, std::chrono::milliseconds timeout) const
{
    std::unique_lock lock (mutex);
    return arrived.wait_for (lock, timeout, [&] { return received.size() >= count; });
}

bool LoopbackHttpServer::waitForBodyLines (std::size_t count, std::chrono::milliseconds timeout) const
{
    std::unique_lock lock (mutex);
    return arrived.wait_for (lock, timeout, [&] { return lineCountOf (received) >= count; });
}

LoopbackHttpServer::Reply LoopbackHttpServer::nextReply()
{
    const std::lock_guard lock (mutex);
    // Once the script is used up, every request gets the fallback.
    if (scripted.empty())
        return fallback;

    const auto reply = scripted.front();
    scripted.pop_front();
    return reply;
}

void LoopbackHttpServer::run (std::chrono::milliseconds maxLifetime)
{
    const auto end = std::chrono::steady_clock::now() + maxLifetime;

    while (! stopRequested)
    {
        const auto remaining = std::chrono::duration_cast<std::chrono::milliseconds> (end - std::chrono::steady_clock::now()).count();
        if (remaining <= 0)
            break;

        // A connection, or the wake from stop().
        pollfd descriptors[] { { listener, POLLIN, 0 }, { wake, POLLIN, 0 } };
        // The wait is capped at 60 s so the lifetime deadline is rechecked. A wake event or a
        // timeout just loops back to the stopRequested test.
        if (::poll (descriptors, 2, (int) std::min<long long> (remaining, 60000)) <= 0 || descriptors[1].revents != 0)
            continue;

        const int client = ::accept (listener, nullptr, nullptr);
        if (client < 0)
            continue;

        // Serving happens on this thread, so a slow or hanging client delays every later accept.
        serve (client);
        ::close (client);
    }

    // Refuse connections from now on.
    ::shutdown (listener, SHUT_RDWR);
}

void LoopbackHttpServer::serve (int client)
{
    const auto deadline = std::chrono::steady_clock::now() + clientTimeout;
    std::string buffer;

    std::size_t headerEnd;
    // If the client closes, times out or stop() is called before the blank line that ends the
    // head, nothing is recorded.
    while ((headerEnd = buffer.find ("\r\n\r\n")) == std::string::npos)
        if (! readSome (client, buffer, deadline, wake))
            return;

    Request request;
    request.receivedAt = std::chrono::steady_clock::now();

    const auto head = buffer.substr (0, headerEnd);
    auto lineEnd = head.find ("\r\n");
    const auto requestLine = head.substr (0, lineEnd);
    // The request line splits at its first two spaces: "POST /events HTTP/1.1" gives method POST
    // and target /events.
    const auto firstSpace = requestLine.find (' ');
    const auto secondSpace = requestLine.find (' ', firstSpace + 1);
    request.method = requestLine.substr (0, firstSpace);
    request.target = requestLine.substr (firstSpace + 1, secondSpace - firstSpace - 1);

    // Each later line with a colon becomes a header with a trimmed, lower-cased name. A repeated
    // name keeps its last value.
    while (lineEnd != std::string::npos)
    {
        const auto start = lineEnd + 2;
        lineEnd = head.find ("\r\n", start);
        const auto line = head.substr (start, lineEnd == std::string::npos ? std::string::npos : lineEnd - start);
        const auto colon = line.find (':');
        if (colon != std::string::npos)
            request.headers[toLower (trim (line.substr (0, colon)))] = trim (line.substr (colon + 1));
    }

    // Clients that wait for 100 Continue send their body only after it arrives.
    if (const auto expect = request.headers.find ("expect");
        expect != request.headers.end() && toLower (expect->second) == "100-continue")
        sendAll (client, "HTTP/1.1 100 Continue\r\n\r\n");

    std::size_t contentLength = 0;
    if (const auto length = request.headers.find ("content-length"); length != request.headers.end())
        contentLength = (std::size_t) std::stoull (length->second);

    // Bytes already read past the 4-byte blank line count toward the body. If the read stops
    // early, the shorter body is recorded as it is.
    request.body = buffer.substr (headerEnd + 4);
    while (request.body.size() < contentLength)
        if (! readSome (client, request.body, deadline, wake))
            break;

    // The request is recorded and arrived is notified before the response goes out, so a woken
    // test can see it before the client has its answer.
    const auto reply = nextReply();
    {
        const std::lock_guard lock (mutex);
        received.push_back (request);
    }
    arrived.notify_all();

    switch (reply)
    {
        case Reply::ok:
            sendAll (client, "HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
            break;
        case Reply::serverError:
            sendAll (client, "HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
            break;
        case Reply::dropConnection:
            break;
        case Reply::hang:
        {
            std::unique_lock lock (mutex);
            // wait_for releases the mutex while it sleeps, so the test's calls keep working during
            // a hang.
            stopping.wait_for (lock, std::chrono::seconds (5), [this] { return stopRequested.load(); });
            break;
        }
    }
}


std::vector<std::string> LoopbackHttpServer::bodyLines() const
{
    // requests() copies under the lock, and the split happens outside it.
    return linesOf (requests());
}

} // namespace tarn::test
