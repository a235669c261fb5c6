// The loader tests' shared fixture: registries, a loader with a fake HTTP
// handler, and helpers that make texts in other charsets.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/cs_names.h"
#include "base/mem.h"
#include "net/load_groups.h"
#include "net/load_jobs.h"
#include "net/load_requests.h"
#include "net/mime.h"
#include "net/scheme.h"
#include "port/tests/device_root.h"

// A handler whose loads stay open until the test says otherwise.
struct FakeHandler {
  SchemeHandler base;
  int opened = 0;
  int closed = 0;
  int aborted = 0;
  int32_t next_status = POLL_WAITING;
  std::string body;
  int32_t status_code = -1;
};

inline intptr_t FakeOpen(SchemeHandler* h, LoadJob*, uint32_t) {
  reinterpret_cast<FakeHandler*>(h)->opened++;
  return reinterpret_cast<intptr_t>(h);
}
inline void FakeClose(intptr_t state, LoadJob*, SchemeHandler*) {
  reinterpret_cast<FakeHandler*>(state)->closed++;
}
inline void FakeAbort(intptr_t state, SchemeHandler*) { reinterpret_cast<FakeHandler*>(state)->aborted++; }
inline int32_t FakePoll(intptr_t state, LoadJob* job, int32_t* next) {
  auto* f = reinterpret_cast<FakeHandler*>(state);
  *next = 50;
  if (f->next_status == POLL_FINISHED) {
    job->status_code = f->status_code;
    if (!f->body.empty() || f->status_code != -1)
      Load_WriteWholeBody(job, f->body.data(), static_cast<int32_t>(f->body.size()));
  }
  return f->next_status;
}

class LoaderTest : public PortDeviceTest {
 protected:
  void SetUp() override {
    PortDeviceTest::SetUp();
    ASSERT_EQ(Coll_TreeInit(&store_), 1);
    ASSERT_EQ(Url_InitSchemeRegistry(&schemes_, &store_), 1);
    ASSERT_EQ(Mime_InitRegistry(&mimes_, &store_), 1);
    ASSERT_EQ(Load_InitLoader(&loader_, 0, 0, &mimes_, &schemes_), 1);
    Load_InitHandlerRecord(&fake_.base, 0, 0);
    fake_.base.open = FakeOpen;
    fake_.base.close = FakeClose;
    fake_.base.poll = FakePoll;
    fake_.base.abort = FakeAbort;
    ASSERT_EQ(Load_RegisterSchemeHandler(&loader_, SCHEME_HTTP, &fake_.base), 1);
  }
  void TearDown() override {
    Load_TermLoader(&loader_);
    Mime_TermRegistry(&mimes_);
    Url_TermSchemeRegistry(&schemes_);
    Coll_TreeTerm(&store_);
    PortDeviceTest::TearDown();
  }
  StrAtom Atom(const char* text) {
    atoms_.push_back(Str_AtomFromCStr(text));
    return atoms_.back();
  }
  LoadHandle Start(const char* url, uint32_t flags = 0, int32_t method = LOAD_METHOD_GET,
                   const char* referer = nullptr, int32_t* result = nullptr) {
    LoadRequest request;
    EXPECT_EQ(Load_InitRequest(&request, &loader_, flags, method, referer ? Atom(referer) : nullptr,
                               Atom(url), CS_UTF8, nullptr),
              0);
    LoadHandle handle = nullptr;
    int32_t r = Load_StartRequest(&loader_, &request, &handle);
    if (result) *result = r;
    Load_FreeRequest(&request);
    return handle;
  }
  void ServiceUntilIdle(int passes = 64) {
    for (int i = 0; i < passes && loader_.boundary > 0; i++) Load_Service(&loader_, nullptr);
  }
  std::string Body(LoadHandle h) {
    MemHandle buffer = Load_GetDataBuffer(h);
    if (!buffer) return "";
    const char* bytes = static_cast<const char*>(Mem_LockBuffer(buffer));
    std::string text(bytes, Load_GetUnreadLength(h));
    Mem_UnlockBuffer(buffer);
    return text;
  }
  void ReleaseAtoms() {
    for (StrAtom a : atoms_) Str_AtomRelease(a);
    atoms_.clear();
  }
  ~LoaderTest() override { ReleaseAtoms(); }

  TreeStore store_;
  SchemeRegistry schemes_;
  MimeRegistry mimes_;
  LoaderContext loader_;
  FakeHandler fake_;
  std::vector<StrAtom> atoms_;
};

// Runs a shell command over the bytes, written to a file of this process's
// own (test programs of other checkouts may run at the same time in the same
// temporary folder; "{}" in the command stands for its path), and answers
// what the command printed, or "" when it failed.
inline std::string RunOverBytes(const std::string& bytes, const std::string& command) {
  std::string path = testing::TempDir() + "loader_probe_" + std::to_string(getpid()) + ".txt";
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return "";
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
  std::string line = command;
  line.replace(line.find("{}"), 2, path);
  FILE* pipe = popen((line + " 2>/dev/null").c_str(), "r");
  std::string out;
  if (pipe) {
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    if (pclose(pipe) != 0) out.clear();
  }
  std::remove(path.c_str());
  return out;
}

// Texts made by iconv from UTF-8; empty when iconv is not there.
inline std::string Iconv(const std::string& utf8, const char* to) {
  return RunOverBytes(utf8, std::string("iconv -f UTF-8 -t ") + to + " {}");
}

// Texts made by python3's codecs from UTF-8 (a second maker beside iconv);
// empty when python3 is not there.
inline std::string PythonEncode(const std::string& utf8, const char* codec) {
  return RunOverBytes(utf8, std::string("python3 -c \"import sys; sys.stdout.buffer.write("
                                        "open('{}','rb').read().decode('utf-8').encode('") +
                                codec + "'))\"");
}

// What `file --mime-encoding` says of the bytes: a rough second opinion.
inline std::string FileEncoding(const std::string& bytes) {
  return RunOverBytes(bytes, "file -b --mime-encoding {}");
}

inline std::string Utf16(const std::string& ascii, bool little, bool bom) {
  std::string out;
  if (bom) out += little ? "\xFF\xFE" : "\xFE\xFF";
  for (char c : ascii) {
    if (little) {
      out += c;
      out += '\0';
    } else {
      out += '\0';
      out += c;
    }
  }
  return out;
}

// Takes at most 5 bytes a call, so that text waits in the reader.
inline uint32_t Collect(LoadHandle, const char* data, int32_t* length, int32_t, int32_t, int final,
                 intptr_t user) {
  auto* out = reinterpret_cast<std::string*>(user);
  // Takes at most 5 bytes a call, so that text waits in the reader.
  if (*length > 5) *length = 5;
  out->append(data, *length);
  (void)final;
  return 0;
}
