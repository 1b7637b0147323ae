// The component frame: entry points, class factories, KernelInformation, DDDataModel routing.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include "host/dd_interfaces.h"
#include "server/identity.h"
#include "server/module.h"

namespace {

using gdx::ComPtr;

TEST(KernelInformation, AnswersIdentity) {
  ComPtr<host::IKernelInformation> ki;
  ASSERT_EQ(server::CreateKernelInformation(host::IKernelInformation::iid, ki.put_void()), 0);
  std::wstring s;
  ASSERT_EQ(ki->get_ManufacturerName(&s), 0);
  EXPECT_EQ(s, L"Halvern");
}

}  // namespace
