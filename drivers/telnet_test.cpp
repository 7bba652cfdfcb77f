#include "drivers/telnet.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>  // before libtelnet.h, which uses size_t without it
#include <random>
#include <string>

#include <libtelnet.h>

namespace dex {
namespace {

// Telnet's bytes, by name.
constexpr char IAC = '\xff', DONT = '\xfe', DO = '\xfd', WONT = '\xfc', WILL = '\xfb', SB = '\xfa',
               SE = '\xf0';
constexpr char ECHO_ = 1, SGA = 3, TTYPE = 24, NAWS = 31, LINEMODE = 34, ENCRYPT = 38,
               NEW_ENVIRON = 39;

std::string Bytes(std::initializer_list<char> bytes) {
  return std::string(bytes);
}

struct Result {
  std::string data, replies;
};

// Feeds the bytes in chunks of `chunk` (0: all at once) to a layer that has made its offers.
Result Feed(const std::string& bytes, std::size_t chunk = 0, TelnetLayer* layer = nullptr) {
  TelnetLayer own;
  if (layer == nullptr) {
    layer = &own;
    layer->Offers();
  }
  Result r;
  if (chunk == 0) chunk = bytes.size() + 1;
  for (std::size_t i = 0; i < bytes.size(); i += chunk) {
    layer->Receive(std::string_view(bytes).substr(i, chunk), r.data, r.replies);
  }
  return r;
}

TEST(Telnet, OffersEchoAndGoAheadSuppressionAndAsksTheWindowSize) {
  TelnetLayer layer;
  EXPECT_EQ(layer.Offers(), Bytes({IAC, WILL, ECHO_, IAC, WILL, SGA, IAC, DO, NAWS}));
}

TEST(Telnet, CommandsNeverBecomeData) {
  struct Case {
    std::string in, data, replies;
  } cases[] = {
      {"a" + Bytes({IAC, IAC}) + "b",
       "a\xff"
       "b",
       ""},  // IAC IAC is the byte 255
      // NOP, DM, BRK, IP, AO, AYT, EC, EL, GA, and a stray SE
      {"1" + Bytes({IAC, '\xf1', IAC, '\xf2', IAC, '\xf3', IAC, '\xf4', IAC, '\xf5',
                    IAC, '\xf6', IAC, '\xf7', IAC, '\xf8', IAC, '\xf9', IAC, SE}) +
           "2",
       "12", ""},
      // The answers to the door's own offers are taken without a word (no loop).
      {Bytes({IAC, DO, ECHO_, IAC, DO, SGA, IAC, WILL, NAWS}), "", ""},
      // The window-size report that threw callers out: 80 x 48, where 48 is the byte "0".
      {Bytes({IAC, WILL, NAWS, IAC, SB, NAWS, 0, 80, 0, 48, IAC, SE}) + "x", "x", ""},
      // A terminal-type reply, which once landed in the area-code field.
      {Bytes({IAC, SB, TTYPE, 0}) + "XTERM-256COLOR" + Bytes({IAC, SE}) + "2", "2", ""},
      // What inetutils telnet opens with on port 23: all refused, nothing agreed.
      {Bytes({IAC, DO, ENCRYPT, IAC, WILL, ENCRYPT, IAC, WILL, LINEMODE, IAC, WILL, NEW_ENVIRON,
              IAC, WILL, TTYPE, IAC, DO, '\x05'}),
       "",
       Bytes({IAC, WONT, ENCRYPT, IAC, DONT, ENCRYPT, IAC, DONT, LINEMODE, IAC, DONT, NEW_ENVIRON,
              IAC, DONT, TTYPE, IAC, WONT, '\x05'})},
      // A refused offer is not offered again; an agreed one the client may end, and the door
      // confirms.
      {Bytes({IAC, DONT, ECHO_, IAC, DONT, SGA}) + "k", "k", ""},
      {Bytes({IAC, DO, ECHO_, IAC, DONT, ECHO_}) + "k", "k", Bytes({IAC, WONT, ECHO_})},
      // A subnegotiation left unterminated ends at the next command, which counts; one inside
      // another ends the first.
      {Bytes({IAC, SB, NAWS, 0, 80, 0, 24, IAC, WILL, TTYPE}) + "x", "x",
       Bytes({IAC, DONT, TTYPE})},
      {Bytes({IAC, SB, TTYPE, 'a', IAC, SB, NAWS, 0, 80, 0, 24, IAC, SE}) + "y", "y", ""},
      // CR NUL and CR LF are data for the caller's input (which takes them as one Enter).
      {std::string("\r\0\r\n", 4), std::string("\r\0\r\n", 4), ""},
  };
  for (const auto& c : cases) {
    for (std::size_t chunk : {std::size_t{0}, std::size_t{1}, std::size_t{2}, std::size_t{5}}) {
      Result r = Feed(c.in, chunk);
      EXPECT_EQ(r.data, c.data) << "chunk " << chunk << ": " << testing::PrintToString(c.in);
      EXPECT_EQ(r.replies, c.replies) << "chunk " << chunk << ": " << testing::PrintToString(c.in);
    }
  }
}

TEST(Telnet, WindowSizeIsKeptWhereverTheReadsSplitIt) {
  // 255 columns: inside a subnegotiation the 255 is doubled too.
  const std::string report = "ab" + Bytes({IAC, SB, NAWS, 0, IAC, IAC, 0, 40, IAC, SE}) + "cd";
  for (std::size_t cut = 0; cut <= report.size(); ++cut) {
    TelnetLayer layer;
    layer.Offers();
    Result r;
    layer.Receive(std::string_view(report).substr(0, cut), r.data, r.replies);
    layer.Receive(std::string_view(report).substr(cut), r.data, r.replies);
    EXPECT_EQ(r.data, "abcd") << cut;
    EXPECT_EQ(layer.windowColumns(), 255) << cut;
    EXPECT_EQ(layer.windowRows(), 40) << cut;
  }
}

TEST(Telnet, EveryOutgoing255IsDoubled) {
  TelnetLayer layer;
  std::string out;
  layer.Send(std::string("A\xff"
                         "B\xff\xff\r\n\0",
                         8),
             out);
  EXPECT_EQ(out, std::string("A\xff\xff"
                             "B\xff\xff\xff\xff\r\n\0",
                             11));
}

// A zlib stream that never ends, as a client's compressor makes it of `pattern` sent over and
// over: the pattern as literals, then `repeats` copies of 258 bytes from the pattern's length
// back (fixed Huffman codes; a pattern of 1 to 4 bytes).
std::string DeflatedRepeats(std::string_view pattern, int repeats) {
  std::string out = "\x78\x01";
  uint32_t bits = 0;
  int count = 0;
  auto put = [&](uint32_t value, int n) {  // header bits: least significant first
    bits |= value << count;
    count += n;
    for (; count >= 8; count -= 8, bits >>= 8)
      out.push_back(static_cast<char>(bits & 0xff));
  };
  auto code = [&](uint32_t c, int n) {  // Huffman codes: most significant first
    for (int i = n - 1; i >= 0; --i)
      put((c >> i) & 1, 1);
  };
  put(0, 1);  // not the last block
  put(1, 2);  // fixed codes
  for (unsigned char b : pattern)
    b < 144 ? code(0x30 + b, 8) : code(0x190 + b - 144, 9);
  for (int i = 0; i < repeats; ++i) {
    code(0xc5, 8);                                       // length 258
    code(static_cast<uint32_t>(pattern.size() - 1), 5);  // distance 1 to 4
  }
  if (count > 0) out.push_back(static_cast<char>(bits));
  return out;
}

TEST(Telnet, ACompressedStreamIsNeverInflatedNorRead) {
  // A client's COMPRESS2 (or COMPRESS) start, then a stream that would inflate to megabytes of
  // NULs or of IAC DO NEW-ENVIRON: what came before it counts, nothing after it is read.
  const char kCompress2 = '\x56', kCompress = '\x55';
  const std::string starts[] = {
      Bytes({IAC, SB, kCompress2, IAC, SE}),
      Bytes({IAC, SB, kCompress, IAC, SE}),
      Bytes({IAC, SB, kCompress, WILL, SE}),  // COMPRESS's own form
      Bytes({IAC, SB, kCompress2, IAC, WILL, ECHO_}),
  };
  const std::string patterns[] = {std::string(1, '\0'), Bytes({IAC, DO, NEW_ENVIRON})};
  for (const std::string& start : starts) {
    for (const std::string& pattern : patterns) {
      SCOPED_TRACE(testing::PrintToString(start) + " then " + testing::PrintToString(pattern));
      const std::string sent =
          "a" + Bytes({IAC, DO, '\x05'}) + start + DeflatedRepeats(pattern, 4000) + "b";
      const std::string refused = Bytes({IAC, WONT, '\x05'});
      for (std::size_t chunk : {std::size_t{0}, std::size_t{1}, std::size_t{3}, std::size_t{512}}) {
        TelnetLayer layer;
        layer.Offers();
        Result r = Feed(sent, chunk, &layer);
        // Told by their sizes: an inflated stream is megabytes.
        EXPECT_EQ(r.data.size(), 1u) << "chunk " << chunk;
        EXPECT_EQ(r.data.substr(0, 1), "a") << "chunk " << chunk;
        EXPECT_EQ(r.replies.size(), refused.size()) << "chunk " << chunk;
        EXPECT_LE(r.replies.size(), 4 * sent.size() + 1024) << "chunk " << chunk;
        // For good: whatever comes later.
        Result later = Feed("0" + Bytes({IAC, DO, '\x05'}), 0, &layer);
        EXPECT_EQ(later.data, "") << "chunk " << chunk;
        EXPECT_EQ(later.replies, "") << "chunk " << chunk;
      }
      // Split anywhere in the start, it is still taken whole.
      for (std::size_t cut = 1; cut <= 4 + start.size(); ++cut) {
        TelnetLayer layer;
        layer.Offers();
        Result r;
        layer.Receive(std::string_view(sent).substr(0, cut), r.data, r.replies);
        layer.Receive(std::string_view(sent).substr(cut), r.data, r.replies);
        EXPECT_TRUE(r.data == "a" && r.replies == refused) << cut;
      }
    }
  }
}

TEST(Telnet, ASubnegotiationIsTelnetToItsEndWhateverItsLength) {
  // Far beyond any buffer, and nothing of it becomes data: not even the "0" that ends the door.
  const std::string body = Bytes({IAC, SB, TTYPE}) + std::string(20000, 'A') + "0";
  for (std::size_t chunk : {std::size_t{0}, std::size_t{1}, std::size_t{1000}}) {
    TelnetLayer layer;
    layer.Offers();
    Result r = Feed(body, chunk, &layer);
    EXPECT_EQ(r.data.size(), 0u) << chunk;
    EXPECT_EQ(r.replies, "") << chunk;
    Result after = Feed(Bytes({IAC, SE}) + "k", chunk, &layer);
    EXPECT_EQ(after.data, "k") << chunk;
  }
  // A window-size report after a long one of another option is still read.
  TelnetLayer layer;
  layer.Offers();
  Result r = Feed(Bytes({IAC, SB, TTYPE}) + std::string(30000, '\xff') + Bytes({IAC, SE}) +
                      Bytes({IAC, SB, NAWS, 0, 100, 0, 30, IAC, SE}) + "z",
                  0, &layer);
  ASSERT_EQ(r.data.size(), 1u);
  EXPECT_EQ(r.data, "z");
  EXPECT_EQ(layer.windowColumns(), 100);
  EXPECT_EQ(layer.windowRows(), 30);
}

// What libtelnet's own escaping made of the bytes, the way the layer sent them before.
std::string LibtelnetSend(std::string_view data) {
  static const telnet_telopt_t kNone[] = {{-1, 0, 0}};
  std::string out;
  telnet_t* telnet = telnet_init(
      kNone,
      [](telnet_t*, telnet_event_t* event, void* to) {
        if (event->type == TELNET_EV_SEND)
          static_cast<std::string*>(to)->append(event->data.buffer, event->data.size);
      },
      0, &out);
  telnet_send(telnet, data.data(), data.size());
  telnet_free(telnet);
  return out;
}

TEST(Telnet, OutgoingBytesAreExactlyLibtelnetsEscaping) {
  std::string all;
  for (int b = 0; b < 256; ++b)
    all.push_back(static_cast<char>(b));
  // A long text of records' bytes, with a 255 now and then, some in runs, one at each end.
  std::mt19937 random(255);
  std::string mixed = "\xff";
  for (int i = 0; i < 100000; ++i) {
    const auto roll = random() % 1000;
    mixed.push_back(roll < 3 ? '\xff'
                             : static_cast<char>(roll < 100 ? 128 + roll : 32 + roll % 95));
  }
  mixed += "\xff\xff";
  for (const std::string& text : {all, mixed, std::string(), std::string(3, '\xff'), all + all}) {
    TelnetLayer layer;
    std::string out = "kept";
    layer.Send(text, out);
    EXPECT_TRUE(out == "kept" + LibtelnetSend(text)) << text.size() << " bytes";
  }
}

TEST(Telnet, SettingNames) {
  TelnetSetting s = TelnetSetting::kAuto;
  EXPECT_TRUE(ParseTelnetSetting("ON", &s));
  EXPECT_EQ(s, TelnetSetting::kOn);
  EXPECT_TRUE(ParseTelnetSetting("off", &s));
  EXPECT_EQ(s, TelnetSetting::kOff);
  EXPECT_TRUE(ParseTelnetSetting("Auto", &s));
  EXPECT_EQ(s, TelnetSetting::kAuto);
  EXPECT_FALSE(ParseTelnetSetting("yes", &s));
}

TEST(Telnet, LoopbackAddresses) {
  struct Case {
    const char* address;
    bool loopback;
  } cases[] = {
      {"127.0.0.1", true},
      {"127.255.3.4", true},
      {"126.255.255.255", false},
      {"128.0.0.1", false},
      {"192.0.2.7", false},
      {"::1", true},
      {"::2", false},
      {"::ffff:127.0.0.1", true},
      {"::ffff:127.9.9.9", true},
      {"::ffff:10.0.0.1", false},
      {"::127.0.0.1", false},
      {"2001:db8::1", false},
  };
  for (const auto& c : cases) {
    sockaddr_in v4{};
    sockaddr_in6 v6{};
    if (inet_pton(AF_INET, c.address, &v4.sin_addr) == 1) {
      v4.sin_family = AF_INET;
      EXPECT_EQ(IsLoopbackAddress(&v4, sizeof v4), c.loopback) << c.address;
    } else {
      ASSERT_EQ(inet_pton(AF_INET6, c.address, &v6.sin6_addr), 1) << c.address;
      v6.sin6_family = AF_INET6;
      EXPECT_EQ(IsLoopbackAddress(&v6, sizeof v6), c.loopback) << c.address;
    }
  }
}

// A connected TCP pair on 127.0.0.1 (an ephemeral port): the door's end and the peer's.
struct LoopbackPair {
  int door = -1, peer = -1;
  LoopbackPair() {
    int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        listen(listener, 1) != 0 ||
        getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
      close(listener);
      return;
    }
    peer = socket(AF_INET, SOCK_STREAM, 0);
    if (connect(peer, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0)
      door = accept(listener, nullptr, nullptr);
    close(listener);
  }
  ~LoopbackPair() {
    if (door >= 0) close(door);
    if (peer >= 0) close(peer);
  }
};

TEST(Telnet, TheRuleForAnOpenLine) {
  LoopbackPair tcp;
  ASSERT_GE(tcp.door, 0);
  int unixPair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, unixPair), 0);
  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);

  // auto: a loopback peer is a BBS's bridge, a Unix socket a plain one, a pipe no socket.
  TelnetChoice c = ChooseTelnet(tcp.door, false, TelnetSetting::kAuto);
  EXPECT_FALSE(c.on);
  EXPECT_TRUE(c.socket);
  EXPECT_EQ(c.reason,
            "telnet off: the peer 127.0.0.1 is a loopback address: the BBS has done telnet "
            "already");
  EXPECT_FALSE(ChooseTelnet(unixPair[0], false, TelnetSetting::kAuto).on);
  c = ChooseTelnet(pipeFds[0], false, TelnetSetting::kAuto);
  EXPECT_FALSE(c.on);
  EXPECT_FALSE(c.socket);
  EXPECT_EQ(c.reason, "");
  EXPECT_FALSE(ChooseTelnet(tcp.door, true, TelnetSetting::kAuto).on);

  // on and off decide for any socket, never for a line that is none.
  EXPECT_TRUE(ChooseTelnet(tcp.door, false, TelnetSetting::kOn).on);
  EXPECT_TRUE(ChooseTelnet(tcp.door, true, TelnetSetting::kOn).on);
  EXPECT_TRUE(ChooseTelnet(unixPair[0], false, TelnetSetting::kOn).on);
  EXPECT_FALSE(ChooseTelnet(tcp.door, false, TelnetSetting::kOff).on);
  c = ChooseTelnet(pipeFds[0], false, TelnetSetting::kOn);
  EXPECT_FALSE(c.on);
  EXPECT_EQ(c.reason,
            "telnet off: the caller's line is not a socket (DIALDEX_TELNET=on is for socket "
            "lines)");

  for (int fd : {unixPair[0], unixPair[1], pipeFds[0], pipeFds[1]})
    close(fd);
}

}  // namespace
}  // namespace dex
