// The message codec over a scripted channel, so short reads, silence and
// garbage can be shaped byte by byte.
#include "device/codec.h"
#include "device/test_channel.h"

#include <gtest/gtest.h>

#include <deque>
#include <thread>

#include "plist/test_libplist.h"
#include "plist/xml_writer.h"

namespace corvane::device {
namespace {

using std::chrono::milliseconds;
using testing::Frame;
using testing::ScriptedChannel;

// Shortens the process-wide reply timeout to 30 ms so the silent cases finish quickly, and puts
// the old value back after each test.
class CodecTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = ReplyTimeout();
    SetReplyTimeout(milliseconds(30));
  }
  void TearDown() override { SetReplyTimeout(saved_); }
  milliseconds saved_{};
};

TEST_F(CodecTest, WritesOneFrameThatReadsBackByteByByte) {
  plist::Value message(plist::Dict{{"command", "getIconPNGData"},
                                   {"bundleId", "com.example.mail"},
                                   {"n", -3},
                                   {"list", plist::Array{plist::Value(true), plist::Value(1.5)}}});
  ScriptedChannel out({}, ScriptedChannel::AtEnd::kClose);
  ASSERT_TRUE(WriteMessage(out, message));
  // Length and body must leave in a single send, because the receiving library takes the length
  // with one receive.
  EXPECT_EQ(out.sends, 1);
  // Guards the substr calls below, which throw when they start beyond the end of the string.
  ASSERT_GT(out.sent.size(), 4u);
  // Rebuilds the frame from the body with the test helper, which checks the length bytes without
  // spelling them out.
  EXPECT_EQ(out.sent, Frame(out.sent.substr(4)));
  EXPECT_EQ(out.sent.substr(4, 5), "<?xml");

  std::deque<std::string> bytes;
  // One chunk for each byte makes every Receive a short read, so both the length and the body have
  // to be put together in the reader's loop.
  for (char c : out.sent) bytes.emplace_back(1, c);
  ScriptedChannel in(std::move(bytes), ScriptedChannel::AtEnd::kClose);
  Result<plist::Value> read = ReadMessage(in);
  ASSERT_TRUE(read) << read.error().chain_text();
  EXPECT_EQ(*read, message);
}

TEST_F(CodecTest, ReadsBinaryBodiesAndEmptyFrames) {
  std::string binary = plist::testing::LibplistBinaryFromXML(
      plist::WriteXML(plist::Value(plist::Array{plist::Value("a")})));
  ASSERT_FALSE(binary.empty());
  // Two frames on one channel: a reader that took even one byte beyond the first body would break
  // the length of the second.
  ScriptedChannel in({Frame(binary), Frame("")}, ScriptedChannel::AtEnd::kClose);
  Result<plist::Value> first = ReadMessage(in);
  ASSERT_TRUE(first) << first.error().chain_text();
  EXPECT_EQ(*first, plist::Value(plist::Array{plist::Value("a")}));
  Result<plist::Value> second = ReadMessage(in);
  ASSERT_TRUE(second) << second.error().chain_text();
  // A length of zero skips the body loop, and the empty body decodes to an empty dictionary
  // instead of failing as a bad property list.
  EXPECT_EQ(*second, plist::Value(plist::Dict{}));
}

// Breaks a message at each stage and looks for the telling words anywhere in the error chain. Ten
// bytes of a frame are 4 of length and 6 of body, hence "only 6 of"; the length itself is not
// counted. The long body announces 1000000 bytes but sends 10, and the text must name the whole
// size, not the 65536 bytes of the first step.
TEST_F(CodecTest, BrokenMessagesFailWithTheirCause) {
  struct Case {
    const char* label;
    std::deque<std::string> chunks;
    ScriptedChannel::AtEnd at_end;
    const char* word;
  };
  std::string xml = plist::WriteXML(plist::Value(plist::Dict{}));
  const Case cases[] = {
      {"closed inside the length", {std::string("\0\0", 2)}, ScriptedChannel::AtEnd::kClose, "eof"},
      {"closed inside the body", {Frame(xml).substr(0, 10)}, ScriptedChannel::AtEnd::kClose, "eof"},
      {"silent inside the body", {Frame(xml).substr(0, 10)}, ScriptedChannel::AtEnd::kSilence,
       "timeout: the iPhone sent only 6 of"},
      {"silent from the start", {}, ScriptedChannel::AtEnd::kSilence, "timeout: the iPhone sent no reply"},
      {"not a property list", {Frame("bplist00 truncated")}, ScriptedChannel::AtEnd::kClose, "not a property list"},
      {"silent inside a long body", {std::string("\x00\x0f\x42\x40", 4) + "<?xml vers"}, ScriptedChannel::AtEnd::kSilence,
       "timeout: the iPhone sent only 10 of 1000000 bytes"},
      {"length beyond the limit", {std::string("\xff\xff\xff\xff", 4)}, ScriptedChannel::AtEnd::kClose,
       "more than Corvane reads"},
  };
  for (const Case& c : cases) {
    // A new channel for each case, because a broken read leaves the old one part way through its
    // script.
    ScriptedChannel in(c.chunks, c.at_end);
    Result<plist::Value> read = ReadMessage(in);
    ASSERT_FALSE(read) << c.label;
    EXPECT_NE(read.error().chain_text().find(c.word), std::string::npos)
        << c.label << ": " << read.error().chain_text();
  }
}

// The body is read in steps as it arrives; a long one, in pieces that do
// not line up with the steps, reads back whole.
TEST_F(CodecTest, ReadsALongBodyThatComesInUnevenPieces) {
  // The data alone takes 400000 characters in base64, so with the name the body passes 470000
  // bytes and needs several steps of 65536.
  plist::Value message(plist::Dict{{"pngData", plist::Value(plist::Data{std::string(300000, '\x89')})},
                                   {"name", std::string(70000, 'n')}});
  std::string frame = Frame(plist::WriteXML(message));
  std::deque<std::string> pieces;
  // Pieces of 70001 bytes overrun a step. After the 4 length bytes the first piece holds 69997 of
  // the body: 65536 fill the first step and 4461 are left for the second.
  for (size_t at = 0; at < frame.size(); at += 70001) pieces.push_back(frame.substr(at, 70001));
  ScriptedChannel in(std::move(pieces), ScriptedChannel::AtEnd::kClose);
  Result<plist::Value> read = ReadMessage(in);
  ASSERT_TRUE(read) << read.error().chain_text();
  EXPECT_EQ(*read, message);
}

TEST_F(CodecTest, ReadWithinGivesNothingOnSilenceAndTheMessageOtherwise) {
  ScriptedChannel silent({}, ScriptedChannel::AtEnd::kSilence);
  Result<std::optional<plist::Value>> none = ReadMessageWithin(silent, milliseconds(10));
  // Silence before the first byte is a success without a value, whereas silence after it would be
  // a timeout error.
  ASSERT_TRUE(none) << none.error().chain_text();
  EXPECT_FALSE(none->has_value());

  // The message begins within the wait; the rest comes in pieces.
  std::string frame = Frame(plist::WriteXML(plist::Value(plist::Dict{{"Status", "Complete"}})));
  ScriptedChannel replying({frame.substr(0, 2), frame.substr(2, 7), frame.substr(9)},
                           ScriptedChannel::AtEnd::kSilence);
  // The first receive gets only 2 of the 4 length bytes, so this also checks that they are handed
  // on and not read again.
  Result<std::optional<plist::Value>> some = ReadMessageWithin(replying, milliseconds(10));
  ASSERT_TRUE(some) << some.error().chain_text();
  ASSERT_TRUE(some->has_value());
  EXPECT_EQ(**some, plist::Value(plist::Dict{{"Status", "Complete"}}));

  // An empty frame is still a message: it must give an empty dictionary, distinct from the nullopt
  // of silence.
  ScriptedChannel empty({Frame("")}, ScriptedChannel::AtEnd::kSilence);
  Result<std::optional<plist::Value>> ack = ReadMessageWithin(empty, milliseconds(10));
  ASSERT_TRUE(ack && ack->has_value());
  EXPECT_EQ(**ack, plist::Value(plist::Dict{}));
}

}  // namespace
}  // namespace corvane::device
