// The POSIX error table of the file services.
#include <gtest/gtest.h>

#include <cerrno>

#include "dos/error_numbers.h"

namespace {


using dos::FileCall;

// Checks that dos::FromErrno picks the DOS number from the errno value and the kind of call
// together, so that one errno can give different numbers: ENOSPC is 101 on a write but 5 on a
// create.
TEST(DosErrorTableTest, ErrnoValuesMapOntoTheDosNumbers) {
  struct Case {
    int error;
    FileCall call;
    std::uint16_t dos;
  } cases[] = {
      {0, FileCall::kOther, 0},        {ENOENT, FileCall::kOther, 2},
      {ENOTDIR, FileCall::kOther, 3},  {EMFILE, FileCall::kOther, 4},
      {ENFILE, FileCall::kOther, 4},   {EACCES, FileCall::kOther, 5},
      {EPERM, FileCall::kOther, 5},    {EISDIR, FileCall::kOther, 5},
      {EBADF, FileCall::kOther, 6},    {EINVAL, FileCall::kOther, 12},
      {ENOSPC, FileCall::kWrite, 101}, {EDQUOT, FileCall::kWrite, 101},
      {EFBIG, FileCall::kWrite, 101},  {ENOSPC, FileCall::kCreate, 5},
      {EDQUOT, FileCall::kCreate, 5},  {EEXIST, FileCall::kCreate, 5},
      {ELOOP, FileCall::kCreate, 5},   {EEXIST, FileCall::kOther, 162},
      {EROFS, FileCall::kOther, 150},  {EROFS, FileCall::kCreate, 150},
      {EIO, FileCall::kOther, 154},    {ENOMEM, FileCall::kOther, 162},
  };
  // The message carries both inputs because an errno alone does not identify a row: EEXIST stands
  // twice, as 5 under kCreate and as 162 under kOther.
  for (const Case& c : cases)
    EXPECT_EQ(dos::FromErrno(c.error, c.call), c.dos)
        << c.error << " call " << static_cast<int>(c.call);
}

}  // namespace
