/*
 * Drives one module-wide error reporter along its ways of delivering a report: straight to an
 * error service, through a host context that shows the service's text, or as a fixed fallback text
 * when no service can be created. The fixture creates the reporter before each test and destroys
 * it afterwards, then checks that COM initialisation and service references balance. The fake
 * service, its class factory and the host context share one recorder, so the order of calls across
 * them can be compared.
 */
#include "module/error_reporter.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "imaging/report.h"
#include "platform/com.h"
#include "platform/memory.h"
#include "tests/module/module_fixture.h"
#include "tests/support/test_host.h"

namespace lmx {
namespace {

using testing::FakeErrorService;
using testing::FakeErrorServiceFactory;
using testing::FakeHostContext;
using testing::HostRecorder;
using testing::ScopedClassRegistration;
using Calls = std::vector<std::string>;

// Must equal string 102 of the module fixture's table, the id that the tests hand to
// SetReporterHostContext.
constexpr const char* kFallbackText =
    "Unable to load the DLL. Cannot display plug-in error message.";

class ErrorReporterTest : public testing::ModuleFixture {
 protected:
  void SetUp() override {
    ModuleFixture::SetUp();
    // No registered server may answer for the service class but the test's own.
    setenv("LMX_REGISTRY", (::testing::TempDir() + "lmx-error-reporter-none.reg").c_str(), 1);
    // Taken before the reporter exists, so TearDown can tell whether the reporter undid its own
    // COM initialisation.
    comDepth_ = CoInitializeDepth();
    ASSERT_NE(CreateErrorReporter(), nullptr);
  }
  void TearDown() override {
    // Has to come before the two checks, which look at what the reporter gave back. Some tests
    // have already destroyed it by then, so a second call must do no harm.
    DestroyErrorReporter();
    EXPECT_EQ(CoInitializeDepth(), comDepth_);
    EXPECT_EQ(service.refs, 1);  // the reporter released what it created
    ModuleFixture::TearDown();
  }

  // Tests call this themselves because several of them need the service to be missing, at least at
  // first.
  void RegisterService() {
    registration = std::make_unique<ScopedClassRegistration>(CLSID_ErrorService, &factory);
    ASSERT_EQ(registration->result(), S_OK);
  }

  // The recorder comes first because the members below take its address. Members are destroyed in
  // reverse order, so the class registration goes before the factory it refers to.
  HostRecorder recorder;
  FakeErrorService service{&recorder};
  FakeErrorServiceFactory factory{&recorder, &service};
  FakeHostContext context{&recorder};
  std::unique_ptr<ScopedClassRegistration> registration;

 private:
  long comDepth_ = 0;
};

TEST_F(ErrorReporterTest, BeforeTheHostContextReportsGoToTheServiceWhole) {
  RegisterService();
  // Without a host context the complete record goes to the service. The class, code, source id and
  // line are each checked below.
  EXPECT_EQ(ReportError(nullptr, kErrorClassPlugin, kErrorOutOfMemory, 3, 773), S_OK);
  ASSERT_EQ(service.reports.size(), 1u);
  const FakeErrorService::Report& r = service.reports[0];
  EXPECT_EQ(r.record.context, nullptr);
  EXPECT_EQ(r.effectName, "Fire");
  EXPECT_EQ(r.record.reserved, 0);
  EXPECT_EQ(r.record.errorClass, 0);
  EXPECT_EQ(r.record.errorCode, 1);
  EXPECT_EQ(r.record.sourceId, 3);
  EXPECT_EQ(r.record.sourceLine, 773);
  EXPECT_EQ(r.record.isError, 1);
  EXPECT_TRUE(context.messages.empty());
  EXPECT_GE(CoInitializeDepth(), 1);

  // The service is created once and kept.
  service.reportResult = MakeHresult(0x80045555u);
  // The service's own result is handed back to the caller. This second report also reaches the
  // same service object, so the factory count stays at 1.
  EXPECT_EQ(ReportError(nullptr, kErrorClassHresult, DDERR_INVALIDSURFACETYPE, 3, 1497),
            MakeHresult(0x80045555u));
  EXPECT_EQ(recorder.Count("factory.CreateInstance"), 1);
  EXPECT_EQ(service.reports.at(1).record.errorCode, DDERR_INVALIDSURFACETYPE);
}

TEST_F(ErrorReporterTest, WithAHostContextTheHostShowsTheServiceText) {
  RegisterService();
  SetReporterHostContext(&context, 102);
  // S_FALSE differs from the usual S_OK, so getting it back shows that the result of ReportError
  // comes from the host's ShowMessage.
  context.showMessageResult = S_FALSE;
  EXPECT_EQ(ReportError(nullptr, kErrorClassPlugin, kErrorOutOfMemory, 3, 773), S_FALSE);
  // Here the service only supplies the text and the host displays it. Sequence gives the call
  // names without arguments, while calls() includes them.
  EXPECT_EQ(recorder.Sequence(),
            (Calls{"factory.CreateInstance", "service.GetMessageText", "context.ShowMessage"}));
  EXPECT_EQ(recorder.calls()[recorder.calls().size() - 1], "context.ShowMessage(16,3,773)");
  EXPECT_NE(
      std::find(recorder.calls().begin(), recorder.calls().end(), "service.GetMessageText(0,1)"),
      recorder.calls().end());
  ASSERT_EQ(context.messages.size(), 1u);
  EXPECT_EQ(context.messages[0].text, service.messageText);
  EXPECT_TRUE(service.reports.empty());
}

TEST_F(ErrorReporterTest, CodeTwoIsShownNowhereOnceAHostContextIsSet) {
  RegisterService();
  SetReporterHostContext(&context, 102);
  // The report is dropped but still counts as a success, and the service isn't even asked for a
  // text.
  EXPECT_EQ(ReportError(nullptr, kErrorClassPlugin, 2, 4, 35), S_OK);
  EXPECT_TRUE(context.messages.empty());
  EXPECT_TRUE(service.reports.empty());
  EXPECT_EQ(recorder.Count("service.GetMessageText"), 0);
  // The same code with class 1 is an HRESULT and shown.
  EXPECT_EQ(ReportError(nullptr, kErrorClassHresult, 2, 4, 35), S_OK);
  EXPECT_EQ(context.messages.size(), 1u);
}

TEST_F(ErrorReporterTest, TextsAreUtf16AndBounded) {
  RegisterService();
  SetReporterHostContext(&context, 102);
  // The bytes C3 A9 are one accented letter in UTF-8. Reading them as two separate characters on
  // the way to UTF-16 would spoil the start of the message.
  service.messageText = "M\xC3\xA9moire " + std::string(400, 'x');
  ReportError(nullptr, kErrorClassPlugin, kErrorOutOfMemory, 1, 451);
  ASSERT_EQ(context.messages.size(), 1u);
  EXPECT_EQ(context.messages[0].text.substr(0, 8), "M\xC3\xA9moire");
  // The size counts UTF-8 bytes: 9 for the first word and its space, then 250 of the 400 letters.
  EXPECT_EQ(context.messages[0].text.size(), 259u);
}

TEST_F(ErrorReporterTest, MissingServiceShowsTheFallbackOnceThroughTheHost) {
  // No service is registered here, so creating one fails and the fallback text goes to the host
  // with the source id and line of the report.
  SetReporterHostContext(&context, 102);
  EXPECT_EQ(ReportError(nullptr, kErrorClassPlugin, kErrorOutOfMemory, 6, 112), S_OK);
  ASSERT_EQ(context.messages.size(), 1u);
  EXPECT_EQ(context.messages[0].text, kFallbackText);
  EXPECT_EQ(context.messages[0].iconFlags, 48u);
  EXPECT_EQ(context.messages[0].sourceId, 6);
  EXPECT_EQ(context.messages[0].sourceLine, 112);
  EXPECT_EQ(TheErrorReporter()->shownOnce, 1);

  // Silence from now on, even once the service could be had.
  RegisterService();
  // The reporter doesn't try again after a failure: the factory is not called although it is now
  // registered.
  EXPECT_EQ(ReportError(nullptr, kErrorClassPlugin, kErrorOutOfMemory, 6, 116), S_OK);
  EXPECT_EQ(context.messages.size(), 1u);
  EXPECT_EQ(recorder.Count("factory.CreateInstance"), 0);
}

TEST_F(ErrorReporterTest, FailedCreationCountsAsMissing) {
  RegisterService();
  // The class is registered this time, but making the object fails. The outcome must match that of
  // a missing class.
  recorder.Fail("factory.CreateInstance", E_OUTOFMEMORY);
  SetReporterHostContext(&context, 102);
  EXPECT_EQ(ReportError(nullptr, kErrorClassPlugin, kErrorOutOfMemory, 5, 54), S_OK);
  ASSERT_EQ(context.messages.size(), 1u);
  EXPECT_EQ(context.messages[0].text, kFallbackText);
  EXPECT_EQ(TheErrorReporter()->service, nullptr);
}

TEST_F(ErrorReporterTest, BeforeAnyHostContextAFailedCreationIsSilentForGood) {
  ::testing::internal::CaptureStderr();
  // No fallback string id has been set yet, so there is no text to show. This attempt still uses
  // up the only try, and the host context set afterwards stays silent too.
  EXPECT_EQ(ReportError(nullptr, kErrorClassPlugin, kErrorOutOfMemory, 2, 160), S_OK);
  SetReporterHostContext(&context, 102);
  EXPECT_EQ(ReportError(nullptr, kErrorClassPlugin, kErrorOutOfMemory, 2, 165), S_OK);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_TRUE(context.messages.empty());
}

TEST_F(ErrorReporterTest, WithoutAHostTheFallbackGoesToAPlainWarningBox) {
  SetReporterHostContext(&context, 102);
  // Clearing the context keeps the string id, so the fallback text is still known. That is the
  // difference from a reporter that never had a context.
  ClearReporterHostContext(&context);
  ::testing::internal::CaptureStderr();
  ReportError(nullptr, kErrorClassPlugin, kErrorOutOfMemory, 3, 1085);
  ReportError(nullptr, kErrorClassPlugin, kErrorOutOfMemory, 3, 1093);
  std::string shown = ::testing::internal::GetCapturedStderr();
  // Two reports were made, but the captured output holds exactly one warning line.
  EXPECT_EQ(shown, std::string("warning: ") + kFallbackText + "\n");
  EXPECT_TRUE(context.messages.empty());
}

TEST_F(ErrorReporterTest, OnlyTheEffectThatSetTheContextClearsIt) {
  RegisterService();
  FakeHostContext other(&recorder, "other");
  SetReporterHostContext(&context, 102);
  // The context passed in is compared with the stored one, so an effect that goes away can't cut
  // off another effect's host.
  ClearReporterHostContext(&other);
  EXPECT_EQ(TheErrorReporter()->hostContext, &context);
  ClearReporterHostContext(&context);
  EXPECT_EQ(TheErrorReporter()->hostContext, nullptr);
  EXPECT_EQ(TheErrorReporter()->fallbackStringId, 102);
  // Back to the service alone.
  ReportError(nullptr, kErrorClassPlugin, kErrorOutOfMemory, 3, 800);
  EXPECT_EQ(service.reports.size(), 1u);
  EXPECT_TRUE(context.messages.empty());
}

TEST_F(ErrorReporterTest, DestroyReleasesTheServiceAndStopsDelivery) {
  RegisterService();
  ReportError(nullptr, kErrorClassPlugin, kErrorOutOfMemory, 3, 773);
  // One reference belongs to the test and the other to the reporter, which keeps the service after
  // the first report.
  EXPECT_EQ(service.refs, 2);
  DestroyErrorReporter();
  EXPECT_EQ(TheErrorReporter(), nullptr);
  EXPECT_EQ(service.refs, 1);
  // Reporting without a reporter succeeds and does nothing, so callers need no check of their own.
  EXPECT_EQ(ReportError(nullptr, kErrorClassPlugin, kErrorOutOfMemory, 3, 780), S_OK);
  EXPECT_EQ(service.reports.size(), 1u);
  SetReporterHostContext(&context, 102);  // harmless without a reporter
  ClearReporterHostContext(&context);
}

TEST_F(ErrorReporterTest, AReporterThatCannotBeAllocatedDropsReports) {
  DestroyErrorReporter();
  // Counted after the fixture's reporter is gone, so the last check compares two states without a
  // reporter.
  long live = allocation_faults::LiveBlocks();
  allocation_faults::FailNth(1);
  EXPECT_EQ(CreateErrorReporter(), nullptr);
  // The fault is lifted at once so that it can't hit allocations made by the steps that follow.
  allocation_faults::Reset();
  RegisterService();
  SetReporterHostContext(&context, 102);
  EXPECT_EQ(ReportError(nullptr, kErrorClassPlugin, kErrorOutOfMemory, 4, 35), S_OK);
  EXPECT_TRUE(context.messages.empty());
  EXPECT_TRUE(service.reports.empty());
  EXPECT_EQ(allocation_faults::LiveBlocks(), live);
}

}  // namespace
}  // namespace lmx
