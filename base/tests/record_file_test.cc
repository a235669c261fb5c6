#include "base/record_file.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "base/tests/record_test_util.h"
#include "port/tests/manual_clock.h"

namespace {

using namespace rectest;  // the test records, producer, consumer and memory ends

// The chunk tags and data lengths of a file, in order.
std::vector<std::pair<uint32_t, uint32_t>> Chunks(const std::string& file) {
  std::vector<std::pair<uint32_t, uint32_t>> chunks;
  for (size_t at = 16; at + 16 <= file.size(); at += 16 + Get32(file, at + 4))
    chunks.push_back({Get32(file, at), Get32(file, at + 4)});
  return chunks;
}

std::string Pattern(size_t size, uint32_t seed) {
  std::string text(size, 0);
  for (size_t i = 0; i < size; ++i) text[i] = char((i * 131 + seed * 7 + (i >> 5)) & 0xFF);
  return text;
}

// Records of every value type and raw runs of several sizes, with the text
// in two charsets; `Expected` gives what reads back (text as UTF-8).
std::vector<Record> Sample() {
  std::vector<Record> records;
  records.push_back({1, "", "", CS_UTF8, ""});
  records.push_back({-7, std::string("a\0b", 3), "caf\xC3\xA9", CS_UTF8, ""});
  records.push_back({INT32_MIN, "bytes", "caf\xE9 \x80", CS_WINDOWS_1252, Pattern(2500, 1)});
  records.push_back({INT32_MAX, Pattern(900, 2), "x", CS_UTF8, Pattern(1, 3)});
  records.push_back({42, "", "", CS_UTF8, Pattern(10000, 4)});
  records.push_back(
      {0, Pattern(3000, 5), Pattern(20, 6) + "\xE2\x82\xAC", CS_UTF8, Pattern(1008, 7)});
  return records;
}

std::vector<Record> Expected(std::vector<Record> records) {
  for (Record& r : records)
    if (r.text_charset == CS_WINDOWS_1252) r.text = "caf\xC3\xA9 \xE2\x82\xAC";
  return records;
}

// The sample without its long raw run, for tests that load once per byte.
std::vector<Record> SmallSample() {
  std::vector<Record> records = Sample();
  records.erase(records.begin() + 4);
  return records;
}

std::string SaveSample(const std::vector<Record>& records = Sample()) {
  Producer producer;
  producer.records = records;
  Output output;
  EXPECT_EQ(rectest::Save(producer, output), REC_OK);
  return output.bytes;
}

TEST(RecordFile, RoundTripEveryType) {
  std::string file = SaveSample();
  EXPECT_EQ(Pkd_IsPackedData(reinterpret_cast<const uint8_t*>(file.data()), int32_t(file.size())),
            1);
  Consumer consumer;
  Input input;
  input.bytes = file;
  EXPECT_EQ(rectest::Load(consumer, input), REC_OK);
  EXPECT_EQ(consumer.records, Expected(Sample()));
  EXPECT_EQ(consumer.finished, 1);
  EXPECT_STREQ(consumer.description.name, "TestStream");
  EXPECT_EQ(consumer.description.version, 1u);
}

// The output taking bytes in pieces or refusing now and then, and the input
// giving them in pieces or starving, change nothing.
TEST(RecordFile, PiecesAndPausesGiveTheSameResult) {
  std::string file = SaveSample();
  struct Case {
    int32_t piece;
    int every;
  };
  const Case cases[] = {{1, 0}, {3, 0}, {16, 0}, {1000, 0}, {4096, 3}, {7, 2}, {1 << 30, 2}};
  for (const Case& c : cases) {
    Producer producer;
    producer.records = Sample();
    Output output;
    output.piece = c.piece;
    output.refuse_every = c.every;
    EXPECT_EQ(rectest::Save(producer, output), REC_OK);
    EXPECT_EQ(output.bytes, file) << c.piece << " " << c.every;

    Consumer consumer;
    Input input;
    input.bytes = file;
    input.piece = c.piece;
    input.starve_every = c.every;
    EXPECT_EQ(rectest::Load(consumer, input), REC_OK) << c.piece << " " << c.every;
    EXPECT_EQ(consumer.records, Expected(Sample())) << c.piece << " " << c.every;
  }
}

TEST(RecordFile, ExactLayout) {
  Producer producer;
  producer.records = {{5, "", "", CS_UTF8, Pattern(2500, 9)}};
  producer.name = "BrowserVisit";
  Output output;
  ASSERT_EQ(rectest::Save(producer, output), REC_OK);
  const std::string& file = output.bytes;
  EXPECT_EQ(file.substr(0, 16), std::string("\0\0\0\0QZPKDDAT\1\0\0\0", 16));
  // Description: version 1, 0, 0, the name.
  EXPECT_EQ(file.substr(32, 28), std::string("\1\0\0\0\0\0\0\0\0\0\0\0\x0C\0\0\0BrowserVisit", 28));
  std::vector<std::pair<uint32_t, uint32_t>> expected = {{0x00000003, 28},   {0x00010001, 16},
                                                         {0x00020001, 1008}, {0x00020000, 1008},
                                                         {0x00020002, 484},  {0x00010002, 0}};
  EXPECT_EQ(Chunks(file), expected);
  // Each checksum is the data's Adler-32, as zlib computes it.
  for (size_t at = 16; at + 16 <= file.size(); at += 16 + Get32(file, at + 4)) {
    uInt length = Get32(file, at + 4);
    uLong sum = adler32(1, reinterpret_cast<const Bytef*>(file.data() + at + 16), length);
    EXPECT_EQ(Get32(file, at + 8), uint32_t(sum)) << at;
  }
}

TEST(RecordFile, Adler32MatchesZlib) {
  std::string data = Pattern(20000, 77);
  const auto* bytes = reinterpret_cast<const uint8_t*>(data.data());
  for (int32_t split : {0, 1, 5551, 5552, 5553, 12000, 20000}) {
    uint32_t ours = Pkd_Adler32(Pkd_Adler32(1, bytes, split), bytes + split, 20000 - split);
    EXPECT_EQ(ours, uint32_t(adler32(1, reinterpret_cast<const Bytef*>(data.data()), 20000)));
  }
  std::string ff(70000, '\xFF');
  EXPECT_EQ(Pkd_Adler32(1, reinterpret_cast<const uint8_t*>(ff.data()), 70000),
            uint32_t(adler32(1, reinterpret_cast<const Bytef*>(ff.data()), 70000)));
}

// With no records nothing reaches the output, and such a file loads as a
// failure: it lacks even the header.
TEST(RecordFile, NoRecords) {
  Producer producer;
  Output output;
  EXPECT_EQ(rectest::Save(producer, output), REC_OK);
  EXPECT_EQ(output.bytes, "");
  EXPECT_EQ(Pkd_IsPackedData(reinterpret_cast<const uint8_t*>(""), 0), 0);
  Consumer consumer;
  Input input;
  EXPECT_EQ(rectest::Load(consumer, input), REC_FAILED);
  EXPECT_EQ(consumer.records.size(), 0u);
}

TEST(RecordFile, HeaderVersion) {
  std::string file = SaveSample();
  struct Case {
    std::string version;
    int32_t result;
  };
  const Case cases[] = {{std::string("\1\0\0\0", 4), REC_OK},
                        {std::string("\1\0\xFF\xFF", 4), REC_OK},
                        {std::string("\2\0\0\0", 4), REC_FAILED},
                        {std::string("\1\1\0\0", 4), REC_FAILED}};
  for (const Case& c : cases) {
    Consumer consumer;
    Input input;
    input.bytes = file;
    input.bytes.replace(12, 4, c.version);
    EXPECT_EQ(rectest::Load(consumer, input), c.result);
  }
  Consumer consumer;
  Input input;
  input.bytes = file;
  input.bytes[5] = 'X';
  EXPECT_EQ(rectest::Load(consumer, input), REC_FAILED);
}

// Every flipped byte of chunk data is caught by the checksum; no flip
// anywhere crashes or yields a record that was not written.
TEST(RecordFile, FlippedBytes) {
  std::string file = SaveSample(SmallSample());
  std::vector<bool> data_byte(file.size(), false);
  for (size_t at = 16; at + 16 <= file.size(); at += 16 + Get32(file, at + 4))
    for (size_t i = at + 16; i < at + 16 + Get32(file, at + 4); ++i) data_byte[i] = true;
  std::vector<Record> expected = Expected(SmallSample());
  for (size_t i = 0; i < file.size(); ++i) {
    Consumer consumer;
    Input input;
    input.bytes = file;
    input.bytes[i] = char(input.bytes[i] ^ 0x20);
    int32_t result = rectest::Load(consumer, input);
    if (data_byte[i]) {
      EXPECT_EQ(result, REC_FAILED) << "byte " << i;
    }
    for (const Record& r : consumer.records) {
      bool known = false;
      for (const Record& e : expected) known = known || r == e;
      EXPECT_TRUE(known) << "byte " << i << " in " << testing::PrintToString(Chunks(file));
    }
  }
}

// A file cut anywhere loads the records before the cut, and succeeds only
// when the cut falls after the description, a record's last chunk or the
// end of its raw data (the values chunk that closes such a record is empty
// here, and no reader reads it).
TEST(RecordFile, Truncation) {
  std::string file = SaveSample(SmallSample());
  std::vector<bool> clean(file.size() + 1, false);
  for (size_t at = 16; at + 16 <= file.size(); at += 16 + Get32(file, at + 4)) {
    uint32_t tag = Get32(file, at);
    if (tag == 0x00000003 || tag == 0x00010003 || tag == 0x00010002 || tag == 0x00020002 ||
        tag == 0x00020003)
      clean[at + 16 + Get32(file, at + 4)] = true;
  }
  std::vector<Record> expected = Expected(SmallSample());
  for (size_t cut = 0; cut < file.size(); ++cut) {
    Consumer consumer;
    Input input;
    input.bytes = file.substr(0, cut);
    int32_t result = rectest::Load(consumer, input);
    EXPECT_EQ(result, clean[cut] ? REC_OK : REC_FAILED) << "cut at " << cut;
    ASSERT_LE(consumer.records.size(), expected.size());
    for (size_t i = 0; i < consumer.records.size(); ++i)
      EXPECT_EQ(consumer.records[i], expected[i]) << "cut at " << cut;
  }
}

// A writer over a memory output, its sink described as "TestStream".
class RecordSinkTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(Pkd_InitWriter(&writer_, Output::Write, &output_), 1);
    Pkd_WriterFuncs(&writer_, &sink_);
    StreamDescription description;
    Pkd_SetDescription(&description, "TestStream", -1, 1, 0, 0);
    EXPECT_EQ(sink_.setDescription(&sink_, &description), 1);
  }
  void TearDown() override { Pkd_TermWriter(&writer_); }

  // Ends the stream and flushes everything out.
  void Finish() {
    EXPECT_EQ(sink_.setEnd(&sink_), REC_OK);
    EXPECT_EQ(sink_.flush(&sink_), REC_END);
    EXPECT_EQ(Pkd_WriterTotal(&writer_), int32_t(output_.bytes.size()));
  }

  Output output_;
  PkdWriter writer_;
  RecordSink sink_;
};

TEST_F(RecordSinkTest, CancelledGroupIsSkipped) {
  RecordSink& sink = sink_;
  Output& output = output_;
  RecordValue value = {99, nullptr, 0, 0};
  ASSERT_EQ(sink.group(&sink, REC_GROUP_BEGIN), REC_OK);
  ASSERT_EQ(sink.writeValue(&sink, REC_INT, &value), REC_OK);
  ASSERT_EQ(sink.group(&sink, REC_GROUP_CANCEL), REC_OK);
  ASSERT_EQ(sink.group(&sink, REC_GROUP_BEGIN), REC_OK);
  Producer producer;
  producer.records = {{3, "b", "t", CS_UTF8, ""}};
  ASSERT_EQ(Producer::Write(&producer.table, &producer.records[0], &sink), REC_OK);
  ASSERT_EQ(sink.group(&sink, REC_GROUP_END), REC_OK);
  Finish();

  std::vector<std::pair<uint32_t, uint32_t>> expected = {
      {0x00000003, 26}, {0x00010004, 0}, {0x00010003, 18}};
  EXPECT_EQ(Chunks(output.bytes), expected);
  EXPECT_EQ(Get32(output.bytes, 16 + 16 + 26 + 8), 1u) << "an empty chunk's checksum";
  Consumer consumer;
  Input input;
  input.bytes = output.bytes;
  EXPECT_EQ(rectest::Load(consumer, input), REC_OK);
  EXPECT_EQ(consumer.records, producer.records);
}

// Raw data still open at the end of a group is closed, and a values chunk
// of four filler bytes ends the group; a file cut inside that chunk is
// malformed even though no reader reads it.
TEST_F(RecordSinkTest, OpenRawEndsWithFiller) {
  RecordSink& sink = sink_;
  Output& output = output_;
  Producer producer;
  producer.records = {{4, "", "", CS_UTF8, ""}};
  ASSERT_EQ(sink.group(&sink, REC_GROUP_BEGIN), REC_OK);
  ASSERT_EQ(Producer::Write(&producer.table, &producer.records[0], &sink), REC_OK);
  RecordValue yes = {1, nullptr, 0, 0};  // a fifth value, which no reader here reads
  ASSERT_EQ(sink.writeValue(&sink, REC_BOOL, &yes), REC_OK);
  int32_t taken = 0;
  ASSERT_EQ(sink.writeRaw(&sink, "abc", 3, 0, &taken), REC_OK);
  ASSERT_EQ(sink.group(&sink, REC_GROUP_END), REC_OK);
  Finish();
  std::vector<std::pair<uint32_t, uint32_t>> expected = {
      {0x00000003, 26}, {0x00010001, 20}, {0x00020003, 3}, {0x00010002, 4}};
  EXPECT_EQ(Chunks(output.bytes), expected);

  // The consumer reads its four values and no raw data.
  Consumer consumer;
  Input input;
  input.bytes = output.bytes;
  EXPECT_EQ(rectest::Load(consumer, input), REC_OK);
  ASSERT_EQ(consumer.records.size(), 1u);
  EXPECT_EQ(consumer.records[0].raw, "");
  Consumer cut;
  Input cut_input;
  cut_input.bytes = output.bytes.substr(0, output.bytes.size() - 2);
  EXPECT_EQ(rectest::Load(cut, cut_input), REC_FAILED);
}

TEST(RecordFile, LongNameIsCut) {
  Producer producer;
  producer.name = std::string(40, 'n');
  producer.records = {{1, "", "", CS_UTF8, ""}};
  Output output;
  ASSERT_EQ(rectest::Save(producer, output), REC_OK);
  EXPECT_EQ(Get32(output.bytes, 16 + 16 + 12), 35u);
  Consumer consumer;
  Input input;
  input.bytes = output.bytes;
  ASSERT_EQ(rectest::Load(consumer, input), REC_OK);
  EXPECT_EQ(std::string(consumer.description.name), std::string(35, 'n'));

  // A file whose description gives a longer name is malformed, however
  // right its checksum.
  for (uint8_t length : {35, 36}) {
    std::string data = std::string("\1\0\0\0\0\0\0\0\0\0\0\0", 12) + char(length) +
                       std::string(3, '\0') + std::string(length, 'n');
    uLong sum = adler32(1, reinterpret_cast<const Bytef*>(data.data()), uInt(data.size()));
    std::string file = output.bytes.substr(0, 16) + std::string("\3\0\0\0", 4);
    for (uint32_t word : {uint32_t(data.size()), uint32_t(sum), 0u})
      for (int i = 0; i < 4; ++i) file += char(word >> (8 * i));
    Consumer loaded;
    Input file_input;
    file_input.bytes = file + data;
    EXPECT_EQ(rectest::Load(loaded, file_input), length <= 35 ? REC_OK : REC_FAILED);
    if (length <= 35) {
      EXPECT_EQ(std::string(loaded.description.name), std::string(35, 'n'));
    }
  }
}

// A record whose values outgrow the buffer limit keeps its values chunk
// whole until it ends: the file is saved, in one values chunk longer than
// the limit, and reads back whatever the pieces the ends move.
TEST(RecordFile, OversizedRecord) {
  const std::vector<Record> records = {{2, "", "", CS_UTF8, ""},
                                       {1, Pattern(5000, 1), Pattern(9000, 2), CS_UTF8, ""},
                                       {3, Pattern(4090, 3), "t", CS_UTF8, Pattern(3000, 4)}};
  struct Case {
    int32_t piece;
    int every;
  };
  const Case cases[] = {{1 << 30, 0}, {7, 2}, {4096, 3}};
  std::string file;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.piece);
    Producer producer;
    producer.records = records;
    Output output;
    output.piece = c.piece;
    output.refuse_every = c.every;
    ASSERT_EQ(rectest::Save(producer, output), REC_OK);
    if (file.empty()) file = output.bytes;
    EXPECT_EQ(output.bytes, file);
    Consumer consumer;
    Input input;
    input.bytes = file;
    input.piece = c.piece;
    input.starve_every = c.every;
    ASSERT_EQ(rectest::Load(consumer, input), REC_OK);
    EXPECT_EQ(consumer.records, records);
  }
  uint32_t longest = 0;
  for (const auto& chunk : Chunks(file))
    if (chunk.first >> 16 == 1 && chunk.second > longest) longest = chunk.second;
  EXPECT_GT(longest, 5000u + 9000u);
}

TEST(RecordFile, SaveBudget) {
  std::string whole = SaveSample();
  ManualClock clock(1000);
  Producer producer;
  producer.records = Sample();
  producer.clock = &clock.ticks;
  Output output;
  PkdWriter writer;
  ASSERT_EQ(Pkd_InitWriter(&writer, Output::Write, &output), 1);
  RecordSink sink;
  Pkd_WriterFuncs(&writer, &sink);
  SavePump pump;
  ASSERT_EQ(Pkd_InitSavePump(&pump, &producer.table, &sink), 1);
  // Each record takes a tick: a budget of 0 stops after each of them.
  int runs = 1;
  int32_t result;
  while ((result = Pkd_RunSavePump(&pump, 0)) == REC_AGAIN) ++runs;
  EXPECT_EQ(result, REC_OK);
  EXPECT_GE(runs, int(Sample().size()));
  EXPECT_EQ(Pkd_RunSavePump(&pump, -1), REC_OK) << "a finished pump stays finished";
  EXPECT_EQ(Pkd_WriterTotal(&writer), int32_t(whole.size()));
  Pkd_TermWriter(&writer);
  EXPECT_EQ(output.bytes, whole);
}

TEST(RecordFile, BadOperations) {
  Output output;
  PkdWriter writer;
  EXPECT_EQ(Pkd_InitWriter(&writer, nullptr, &output), 0);
  Pkd_TermWriter(&writer);
  ASSERT_EQ(Pkd_InitWriter(&writer, Output::Write, &output), 1);
  RecordSink sink;
  Pkd_WriterFuncs(&writer, &sink);
  RecordValue value = {1, nullptr, 0, 0};
  EXPECT_EQ(sink.writeValue(&sink, REC_INT, &value), REC_FAILED) << "no chunk yet";
  EXPECT_EQ(sink.group(&sink, 3), REC_FAILED);
  EXPECT_EQ(sink.mark(&sink, 3), REC_FAILED);
  ASSERT_EQ(sink.group(&sink, REC_GROUP_BEGIN), REC_OK);
  EXPECT_EQ(sink.writeValue(&sink, 4, &value), REC_MALFORMED);
  int32_t taken = 5;
  EXPECT_EQ(sink.writeRaw(&sink, "x", 0, 1, &taken), REC_FAILED);
  EXPECT_EQ(taken, 0);
  // Every chunk start moves the mark to its data.
  EXPECT_EQ(sink.mark(&sink, REC_MARK_SET), REC_OK);
  EXPECT_EQ(sink.writeValue(&sink, REC_INT, &value), REC_OK);
  EXPECT_EQ(sink.mark(&sink, REC_MARK_RESTORE), REC_OK);
  EXPECT_EQ(writer.committed - writer.chunk, 16);
  EXPECT_EQ(sink.writeRaw(&sink, "raw", 3, 0, &taken), REC_OK);
  EXPECT_EQ(taken, 3);
  EXPECT_EQ(sink.mark(&sink, REC_MARK_RESTORE), REC_OK);
  EXPECT_EQ(writer.committed - writer.chunk, 16) << "back to the raw chunk's start";
  Pkd_TermWriter(&writer);

  Input input;
  input.bytes = SaveSample();
  PkdReader reader;
  EXPECT_EQ(Pkd_InitReader(&reader, nullptr, &input), 0);
  Pkd_TermReader(&reader);
  ASSERT_EQ(Pkd_InitReader(&reader, Input::Read, &input), 1);
  RecordSource source;
  Pkd_ReaderFuncs(&reader, &source);
  EXPECT_EQ(source.openGroup(&source), REC_AGAIN) << "nothing read yet";
  EXPECT_EQ(source.fill(&source), REC_OK);
  EXPECT_EQ(Pkd_ReaderTotal(&reader), 4096);
  EXPECT_EQ(source.buffer(&source, 3), REC_FAILED);
  ASSERT_EQ(source.openGroup(&source), REC_OK);
  EXPECT_EQ(source.readValue(&source, 4, &value), REC_MALFORMED);
  Pkd_TermReader(&reader);
}

}  // namespace
