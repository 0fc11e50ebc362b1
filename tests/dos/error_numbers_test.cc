// The DOS numbers of host errors: the Windows table on every host (pure numbers), and the POSIX
// one where errno is the host's.
#include "dos/error_numbers.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>

#include "host/files.h"

namespace {

using dos::FileCall;

TEST(ErrorNumbersTest, Win32CodesGiveTheNumbersDosGave) {
  struct Case {
    std::uint32_t code;
    FileCall call;
    std::uint16_t number;
  } cases[] = {
      {0, FileCall::kOther, 0},     {2, FileCall::kOther, 2},  // codes DOS had pass through
      {5, FileCall::kCreate, 5},    {18, FileCall::kOther, 18},
      {19, FileCall::kWrite, 150},                                // write-protected
      {21, FileCall::kOther, 152},                                // not ready
      {31, FileCall::kOther, 162},                                // general failure
      {32, FileCall::kOther, 32},   {39, FileCall::kWrite, 101},  // a full disk on a write
      {112, FileCall::kWrite, 101}, {112, FileCall::kOther, 101},
      {39, FileCall::kCreate, 5},  // and on a create: no room for the entry
      {112, FileCall::kCreate, 5},  {80, FileCall::kCreate, 5},    // a name taken on a create
      {183, FileCall::kCreate, 5},  {1920, FileCall::kCreate, 5},  // a link
      {80, FileCall::kOther, 162},  {1920, FileCall::kOther, 162},
      {123, FileCall::kOther, 3},                                 // a bad name, one too long
      {206, FileCall::kCreate, 3},  {131, FileCall::kOther, 12},  // a negative seek
      {88, FileCall::kOther, 88},                                 // DOS's last
      {89, FileCall::kOther, 162},  {1450, FileCall::kWrite, 162},
  };
  for (const Case& c : cases)
    EXPECT_EQ(dos::FromWin32(c.code, c.call), c.number) << c.code << " call " << int(c.call);
}

TEST(ErrorNumbersTest, TheHostsOwnErrorsGoThroughItsTable) {
  if (host::kWin32Errors) {
    EXPECT_EQ(dos::DosError(112, FileCall::kWrite), 101);
    EXPECT_EQ(dos::DosError(123), 3);
    return;
  }
  struct Case {
    int error;
    FileCall call;
    std::uint16_t number;
  } cases[] = {
      {ENOENT, FileCall::kOther, 2},
      {ENOTDIR, FileCall::kOther, 3},
      {EMFILE, FileCall::kOther, 4},
      {ENFILE, FileCall::kOther, 4},
      {EACCES, FileCall::kOther, 5},
      {EISDIR, FileCall::kOther, 5},
      {EBADF, FileCall::kOther, 6},
      {EINVAL, FileCall::kOther, 12},
      {ENOSPC, FileCall::kWrite, 101},
      {ENOSPC, FileCall::kCreate, 5},
      {host::kErrorQuota.Number(), FileCall::kWrite, 101},
      {EFBIG, FileCall::kWrite, 101},
      {EROFS, FileCall::kOther, 150},
      {EIO, FileCall::kOther, 154},
      {ELOOP, FileCall::kOther, 5},
      {ENAMETOOLONG, FileCall::kOther, 162},
  };
  for (const Case& c : cases)
    EXPECT_EQ(dos::DosError(c.error, c.call), c.number) << c.error << " call " << int(c.call);
}

}  // namespace
