/*
 * Plays the phone end of a line's link on a loopback TCP listener, driven by one thread in Run.
 * Read cuts incoming bytes into bracket-balanced messages. Handle opens them with the PIN:
 * AES-128-CBC, with a key derived from the PIN and a salt. React answers them, changing the call
 * through SetCall, which sends the new line state with Send. Test threads never touch the sockets:
 * they queue steps with Post and a wake byte, and read the counters and m_sentState under m_mutex,
 * with m_changed signalled on each change so WaitUntil can block on them.
 */
#include "support/phone_wire_peer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <utility>
#include <optional>
#include <vector>

namespace testsupport {

namespace {

// Far above an envelope of the longest content the line sends.
constexpr std::size_t kMaxMessage = 64 * 1024;

using Members = std::map<std::string, std::string>;

// A flat JSON object of string members; nullopt for anything else.
std::optional<Members> ParseObject(const std::string& text) {
  // Accepts only an object of string members with optional whitespace. A repeated name keeps its
  // last value: {"A":"1","A":"2"} gives A=2. Text after the closing brace is ignored.
  Members members;
  std::size_t at = 0;
  auto skipSpace = [&] {
    while (at < text.size() && (text[at] == ' ' || text[at] == '\r' || text[at] == '\n' || text[at] == '\t')) ++at;
  };
  auto readString = [&](std::string* out) {
    if (at >= text.size() || text[at] != '"') return false;
    for (++at; at < text.size(); ++at) {
      if (text[at] == '"') {
        ++at;
        return true;
      }
      // A backslash takes the next character as it stands, the inverse of Quoted; a backslash at
      // the very end fails the string.
      if (text[at] == '\\' && ++at >= text.size()) return false;
      out->push_back(text[at]);
    }
    return false;
  };
  skipSpace();
  if (at >= text.size() || text[at++] != '{') return std::nullopt;
  skipSpace();
  // An empty object gives an empty map; Handle then counts it as unreadable for lacking
  // MESSAGETYPE.
  if (at < text.size() && text[at] == '}') return members;
  for (;;) {
    std::string name;
    std::string value;
    skipSpace();
    if (!readString(&name)) return std::nullopt;
    skipSpace();
    if (at >= text.size() || text[at++] != ':') return std::nullopt;
    skipSpace();
    if (!readString(&value)) return std::nullopt;
    members[name] = value;
    skipSpace();
    if (at >= text.size()) return std::nullopt;
    if (text[at] == '}') return members;
    if (text[at++] != ',') return std::nullopt;
  }
}

std::string Quoted(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    // Only quote and backslash are escaped, which is all ParseObject undoes.
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

std::string Object(const Members& members) {
  std::string text = "{";
  // std::map iterates in name order, so Seal's members come out as ENCRYPTEDMESSAGEDATA, IV,
  // MESSAGETYPE, SALT.
  for (const auto& [name, value] : members) {
    if (text.size() > 1) text += ", ";
    text += Quoted(name) + ": " + Quoted(value);
  }
  return text + "}";
}

std::string Base64(const unsigned char* bytes, std::size_t length) {
  // Four characters per started group of three bytes, plus the NUL that EVP_EncodeBlock writes. 16
  // bytes need 4*6+1 = 25, and the result is cut to the 24 characters written.
  std::string text(4 * ((length + 2) / 3) + 1, '\0');
  const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()), bytes, static_cast<int>(length));
  text.resize(static_cast<std::size_t>(written));
  return text;
}

std::optional<std::vector<unsigned char>> FromBase64(const std::string& text) {
  if (text.empty() || text.size() % 4 != 0) return std::nullopt;
  // EVP_DecodeBlock counts padding as output bytes, so the length is corrected by the '=' signs.
  // 24 characters ending in "==" decode to 18, less 2 gives 16.
  std::vector<unsigned char> bytes(text.size() / 4 * 3);
  const int decoded = EVP_DecodeBlock(bytes.data(), reinterpret_cast<const unsigned char*>(text.data()),
                                      static_cast<int>(text.size()));
  if (decoded < 0) return std::nullopt;
  std::size_t length = static_cast<std::size_t>(decoded);
  if (text.ends_with("==")) length -= 2;
  else if (text.ends_with("=")) length -= 1;
  bytes.resize(length);
  return bytes;
}

// The key of one envelope: the first 16 bytes of MD5 over the PIN and the salt.
std::vector<unsigned char> Key(const std::string& pin, const std::vector<unsigned char>& salt) {
  // EVP_BytesToKey with MD5 and one round makes the 16-byte key MD5 of the PIN followed by the
  // salt. The derived IV is discarded, since each envelope carries its own. A salt not of 8 bytes
  // is ignored, so the key then comes from the PIN alone.
  std::vector<unsigned char> key(16);
  unsigned char iv[16];
  EVP_BytesToKey(EVP_aes_128_cbc(), EVP_md5(), salt.size() == 8 ? salt.data() : nullptr,
                 reinterpret_cast<const unsigned char*>(pin.data()), static_cast<int>(pin.size()), 1, key.data(), iv);
  return key;
}

std::optional<std::string> Crypt(bool encrypt, const std::vector<unsigned char>& key, const unsigned char* iv,
                                 const std::vector<unsigned char>& input) {
  std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> context(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
  // Encryption can add up to one 16-byte padding block, so 32 spare bytes always suffice.
  std::string output(input.size() + 32, '\0');
  int length = 0;
  int last = 0;
  auto* out = reinterpret_cast<unsigned char*>(output.data());
  if (!context || EVP_CipherInit_ex(context.get(), EVP_aes_128_cbc(), nullptr, key.data(), iv, encrypt ? 1 : 0) != 1 ||
      EVP_CipherUpdate(context.get(), out, &length, input.data(), static_cast<int>(input.size())) != 1 ||
      EVP_CipherFinal_ex(context.get(), out + length, &last) != 1) {
    return std::nullopt;
  }
  // Final adds or strips the CBC padding; a padding mismatch on decryption fails there and gives
  // nullopt.
  output.resize(static_cast<std::size_t>(length + last));
  return output;
}

std::string Seal(const std::string& pin, const std::string& content) {
  std::vector<unsigned char> salt(8);
  unsigned char iv[16];
  // A fresh random salt and IV for each envelope, so equal contents seal to different bytes.
  RAND_bytes(salt.data(), static_cast<int>(salt.size()));
  RAND_bytes(iv, sizeof iv);
  const std::vector<unsigned char> plain(content.begin(), content.end());
  const std::optional<std::string> sealed = Crypt(true, Key(pin, salt), iv, plain);
  // Should encryption fail, the envelope still goes out, with empty data.
  const std::string data = sealed ? *sealed : std::string();
  // CR LF ends the envelope on the wire.
  return Object({{"MESSAGETYPE", "ENCRYPTEDMESSAGE"},
                 {"ENCRYPTEDMESSAGEDATA", Base64(reinterpret_cast<const unsigned char*>(data.data()), data.size())},
                 {"IV", Base64(iv, sizeof iv)},
                 {"SALT", Base64(salt.data(), salt.size())}}) +
         "\r\n";
}

std::optional<Members> Open(const std::string& pin, const Members& envelope) {
  auto member = [&](const char* name) {
    auto found = envelope.find(name);
    return found == envelope.end() ? std::string() : found->second;
  };
  // A missing member reads as empty, which FromBase64 rejects.
  const auto data = FromBase64(member("ENCRYPTEDMESSAGEDATA"));
  const auto iv = FromBase64(member("IV"));
  const auto salt = FromBase64(member("SALT"));
  if (!data || !iv || !salt || iv->size() != 16) return std::nullopt;
  const std::optional<std::string> plain = Crypt(false, Key(pin, *salt), iv->data(), *data);
  if (!plain) return std::nullopt;
  return ParseObject(*plain);
}

}  // namespace

PhoneWirePeer::PhoneWirePeer(std::string pin) : m_pin(std::move(pin)) {
  m_listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  // Port 0 in the zeroed address makes bind pick a free port, which getsockname reports back.
  if (m_listener >= 0 && bind(m_listener, reinterpret_cast<sockaddr*>(&address), length) == 0 &&
      listen(m_listener, 8) == 0 && getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
    m_port = ntohs(address.sin_port);
  }
  // Run can only be stopped through the wake pipe, so without it port 0 marks the peer unusable
  // and no thread starts.
  if (pipe2(m_wake, O_CLOEXEC | O_NONBLOCK) != 0) m_port = 0;
  if (m_port != 0) m_thread = std::thread([this] { Run(); });
}

PhoneWirePeer::~PhoneWirePeer() {
  {
    // m_stop is set under the same lock Run reads it under; the wake byte then makes poll return.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_stop = true;
  }
  if (m_wake[1] >= 0 && write(m_wake[1], "x", 1) < 0) {
  }
  if (m_thread.joinable()) m_thread.join();
  // Descriptors are closed only after the join, because the thread polls all of them.
  for (int fd : {m_link, m_listener, m_wake[0], m_wake[1]}) {
    if (fd >= 0) close(fd);
  }
}

void PhoneWirePeer::Post(std::function<void()> work) {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_work.push_back(std::move(work));
  }
  // The byte is written after the lock is released; one byte already in the pipe is enough, since
  // the thread takes the whole queue at once.
  if (write(m_wake[1], "x", 1) < 0) {
    // The pipe is full, so the thread wakes anyway.
  }
}

void PhoneWirePeer::Run() {
  for (;;) {
    pollfd entries[3] = {{m_wake[0], POLLIN, 0}, {m_listener, POLLIN, 0}, {m_link, POLLIN, 0}};
    // Only the wake pipe and the listener are watched while there is no link. A failed poll, such
    // as one interrupted by a signal, is simply retried.
    if (poll(entries, m_link >= 0 ? 3 : 2, -1) < 0) continue;
    if (entries[0].revents != 0) {
      char drained[64];
      // The pipe is nonblocking, so draining stops once it is empty; one pass over the queue
      // serves every byte.
      while (read(m_wake[0], drained, sizeof drained) > 0) {
      }
      std::deque<std::function<void()>> work;
      {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Stop takes priority over queued work, which is then dropped unrun.
        if (m_stop) return;
        work.swap(m_work);
      }
      // Steps run outside the lock because SetCall and the others take m_mutex themselves.
      for (auto& step : work) step();
    }
    if (entries[1].revents != 0) Accept();
    if (m_link >= 0 && entries[2].revents != 0) Read();
  }
}

void PhoneWirePeer::Accept() {
  const int fd = accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
  if (fd < 0) return;
  DropLink();  // the line has given up the old link
  m_link = fd;
  std::lock_guard<std::mutex> lock(m_mutex);
  ++m_connections;
  // m_linkRequests restarts, so WaitForConnectionAfter waits for a call-state request on this
  // link.
  m_linkRequests = 0;
  m_changed.notify_all();
}

void PhoneWirePeer::DropLink() {
  if (m_link >= 0) close(m_link);
  m_link = -1;
  // Partial input of the old link goes with it, and a held dial report is forgotten.
  m_inbox.clear();
  m_depth = 0;
  m_reportHeld = false;
}

void PhoneWirePeer::Read() {
  char buffer[4096];
  const ssize_t got = recv(m_link, buffer, sizeof buffer, 0);
  if (got <= 0) {
    DropLink();  // the line reconnects by itself
    return;
  }
  // The loop stops early when Handle dropped the link after a failed send, since the remaining
  // bytes belonged to that link.
  for (ssize_t i = 0; i < got && m_link >= 0; ++i) {
    const char c = buffer[i];
    // A message is complete when the bracket depth returns to 0. CR, LF and tab are left out, so
    // the CR LF after an envelope adds nothing.
    if (c == '{' || c == '[') ++m_depth;
    if (c == '}' || c == ']') --m_depth;
    if (c == '\r' || c == '\n' || c == '\t') continue;
    m_inbox.push_back(c);
    // Past kMaxMessage the bytes so far are handed on as they are and counting restarts, which
    // keeps m_inbox bounded.
    if (m_depth == 0 || m_inbox.size() > kMaxMessage) {
      std::string message;
      message.swap(m_inbox);
      m_depth = 0;
      Handle(message);
    }
  }
}

void PhoneWirePeer::Handle(const std::string& message) {
  const std::optional<Members> envelope = ParseObject(message);
  std::optional<Members> content;
  // Only an ENCRYPTEDMESSAGE envelope is opened; anything else, or content without MESSAGETYPE,
  // counts as unreadable.
  if (envelope && envelope->count("MESSAGETYPE") != 0 && envelope->at("MESSAGETYPE") == "ENCRYPTEDMESSAGE") {
    content = Open(m_pin, *envelope);
  }
  if (!content || content->count("MESSAGETYPE") == 0) {
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_unreadable;
    m_changed.notify_all();
    return;
  }
  // Counted before the reaction, so a test that sees the reaction (a new
  // call state) also sees the message that caused it.
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    const std::string& type = content->at("MESSAGETYPE");
    ++m_received[type];
    if (type == "REQUESTCALLSTATE") ++m_linkRequests;
    m_changed.notify_all();
  }
  // With kCrossingDrop the off-hook report of the last dial waits for the line's next message and
  // goes out before the answer to it. After MAKECALL then DROPCALL, the line gets OFFHOOK_OUTGOING
  // and then IDLE.
  if (m_reportHeld) {
    // Sent before this message was read, so the line gets it first.
    m_reportHeld = false;
    SetCall(m_callNumber, m_callState, "");
  }
  React(*content);
}

void PhoneWirePeer::React(const Members& content) {
  const std::string& type = content.at("MESSAGETYPE");
  if (type == "REQUESTCALLSTATE" || type == "KEEPALIVE") {
    Send(LineState());
  } else if (type == "MAKECALL") {
    auto number = content.find("DESTINATIONADDRESS");
    const std::string dialled = number == content.end() ? std::string() : number->second;
    DialReport report = DialReport::kAtOnce;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_dialled.push_back(dialled);
      report = m_dialReport;
    }
    // Nothing more happens when MAKECALLRECEIVED cannot be sent, or with kNever, which leaves the
    // phone's call as it was.
    if (!Send(Object({{"MESSAGETYPE", "MAKECALLRECEIVED"}})) || report == DialReport::kNever) return;
    // An empty destination is recorded as it is but called "unknown", since an empty number means
    // idle to SetCall and LineState.
    m_callNumber = dialled.empty() ? "unknown" : dialled;
    m_callState = "OFFHOOK_OUTGOING";
    m_contactName.clear();
    if (report == DialReport::kCrossingDrop) {
      m_reportHeld = true;
    } else {
      SetCall(m_callNumber, m_callState, "");
    }
  } else if (type == "DROPCALL") {
    bool silent = false;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      // With kNever and no call, the phone says nothing to a drop; otherwise it reports IDLE, even
      // when it is already idle.
      silent = m_dialReport == DialReport::kNever && m_callNumber.empty();
    }
    if (!silent) SetCall("", "IDLE", "");
  } else if (type == "ACCEPTCALL" && m_callState == "OFFERING") {
    SetCall(m_callNumber, "OFFHOOK_INCOMING", m_contactName);
  }
}

void PhoneWirePeer::SetCall(const std::string& number, const std::string& state, const std::string& name) {
  m_callNumber = number;
  // An empty number always gives IDLE, whatever state is passed.
  m_callState = number.empty() ? "IDLE" : state;
  m_contactName = name;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    // m_sentState takes the state under the lock before sending, for callState and
    // WaitForCallState on other threads.
    m_sentState = m_callState;
    m_changed.notify_all();
  }
  Send(LineState());
}

void PhoneWirePeer::SetDialReport(DialReport report) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_dialReport = report;
}

void PhoneWirePeer::DialOnPhone(const std::string& number) {
  // A test-thread call only queues work, because the call fields belong to the peer thread.
  Post([this, number] { SetCall(number, "OFFHOOK_OUTGOING", ""); });
}

void PhoneWirePeer::Ring(const std::string& number, const std::string& name) {
  Post([this, number, name] { SetCall(number, "OFFERING", name); });
}

void PhoneWirePeer::AnswerOnPhone() {
  Post([this] {
    // The check runs when the step runs, so an answer is ignored if the call has stopped ringing
    // by then.
    if (m_callState == "OFFERING") SetCall(m_callNumber, "OFFHOOK_INCOMING", m_contactName);
  });
}

void PhoneWirePeer::HangUp() {
  Post([this] { SetCall("", "IDLE", ""); });
}

std::string PhoneWirePeer::callState() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_sentState;
}

std::vector<std::string> PhoneWirePeer::dialled() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_dialled;
}

bool PhoneWirePeer::WaitForDials(std::size_t count, std::chrono::milliseconds timeout) const {
  return WaitUntil([&] { return m_dialled.size() >= count; }, timeout);
}

bool PhoneWirePeer::WaitForCallState(const std::string& state, std::chrono::milliseconds timeout) const {
  return WaitUntil([&] { return m_sentState == state; }, timeout);
}

std::string PhoneWirePeer::LineState() const {
  // There are three shapes: idle without a number, a call with its number, and a call with a
  // contact name as well.
  if (m_callNumber.empty()) return Object({{"MESSAGETYPE", "LINESTATE_INFO"}, {"LINESTATE", "IDLE"}});
  if (m_contactName.empty()) {
    return Object({{"MESSAGETYPE", "LINESTATE_INFO"}, {"LINESTATE", m_callState}, {"DESTINATIONADDRESS", m_callNumber}});
  }
  return Object({{"MESSAGETYPE", "LINESTATE_INFO"}, {"LINESTATE", m_callState}, {"DESTINATIONADDRESS", m_callNumber},
                 {"CONTACTNAME", m_contactName}});
}

bool PhoneWirePeer::Send(const std::string& content) {
  if (m_link < 0) return false;
  const std::string sealed = Seal(m_pin, content);
  // Loopback takes a message this small whole unless the line stopped reading.
  if (send(m_link, sealed.data(), sealed.size(), MSG_NOSIGNAL | MSG_DONTWAIT) != static_cast<ssize_t>(sealed.size())) {
    DropLink();
    return false;
  }
  return true;
}

bool PhoneWirePeer::CutMidMessage() {
  // The result is shared, so the posted step still writes to a live object if the wait below gives
  // up after 10 s; both sides touch it only under m_mutex.
  auto done = std::make_shared<std::optional<bool>>();
  Post([this, done] {
    bool cut = false;
    if (m_link >= 0) {
      const std::string sealed = Seal(m_pin, LineState());
      // Only half of the sealed bytes are sent before the link is closed.
      cut = send(m_link, sealed.data(), sealed.size() / 2, MSG_NOSIGNAL | MSG_DONTWAIT) > 0;
      DropLink();
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    *done = cut;
    m_changed.notify_all();
  });
  // On timeout done stays empty, and false is returned.
  WaitUntil([&] { return done->has_value(); }, std::chrono::seconds(10));
  std::lock_guard<std::mutex> lock(m_mutex);
  return done->value_or(false);
}

int PhoneWirePeer::connections() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_connections;
}

int PhoneWirePeer::received(const std::string& type) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  auto found = m_received.find(type);
  return found == m_received.end() ? 0 : found->second;
}

int PhoneWirePeer::unreadable() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_unreadable;
}

// The condition runs with m_mutex held, so it may read the guarded fields directly but must not
// lock again.
bool PhoneWirePeer::WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout) const {
  std::unique_lock<std::mutex> lock(m_mutex);
  return m_changed.wait_for(lock, timeout, condition);
}

bool PhoneWirePeer::WaitForConnectionAfter(int count, std::chrono::milliseconds timeout) const {
  // Both must hold: a newer connection, and a REQUESTCALLSTATE on it, counted since Accept reset
  // m_linkRequests.
  return WaitUntil([&] { return m_connections > count && m_linkRequests > 0; }, timeout);
}

}  // namespace testsupport
