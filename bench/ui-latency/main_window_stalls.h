// The main window's part of the flow: how long building it takes, and the GUI thread's stalls
// while it is built and after it is shown, each with what filled it.
#pragma once

#include <QElapsedTimer>
#include <QWidget>
#include <cstdio>

#include "bench_support.h"
#include "event_timing.h"
#include "gui/app/app_context.h"
#include "gui/app/main_window.h"

namespace smsdesk::bench {

inline constexpr const char* kPhaseSignIn = "start-up and sign-in";
inline constexpr const char* kPhaseBuilding = "main window built";
inline constexpr const char* kPhaseShown = "main window shown, to the end of the flow";
inline constexpr const char* kPhaseAfterFlow = "after the flow";
inline constexpr const char* kPhaseCatalogue = "large catalogue";

struct MainWindowBuild {
  double constructMs = -1, constructCpuMs = -1, showMs = -1, showCpuMs = -1;
};

// Builds and shows the main window as the client does at the hand-over, timing both steps.
inline gui::MainWindow* buildMainWindow(gui::AppContext& context, QWidget* login, StallLog& stalls,
                                        MainWindowBuild& out) {
  stalls.mark(kPhaseBuilding);
  QElapsedTimer t;
  t.start();
  qint64 cpu = threadCpuNs();
  auto* main = new gui::MainWindow(context, login);
  out.constructMs = t.nsecsElapsed() / 1e6;
  out.constructCpuMs = (threadCpuNs() - cpu) / 1e6;
  t.restart();
  cpu = threadCpuNs();
  main->show();
  out.showMs = t.nsecsElapsed() / 1e6;
  out.showCpuMs = (threadCpuNs() - cpu) / 1e6;
  stalls.mark(kPhaseShown);
  return main;
}

inline void printMainWindowStalls(const MainWindowBuild& build, const StallLog& stalls) {
  std::printf(
      "main window: built in %.1f ms (%.1f ms on CPU), shown in %.1f ms (%.1f ms on CPU); "
      "expected < 40 ms in all\n",
      build.constructMs, build.constructCpuMs, build.showMs, build.showCpuMs);
  std::printf("  longest stall while it is built: %.1f ms (most GUI-thread CPU in one: %.1f ms)\n",
              stalls.longestMs(kPhaseBuilding), stalls.mostCpuMs(kPhaseBuilding));
  std::printf(
      "  longest stall from shown to the end of the flow: %.1f ms (expected <= 16 ms; most "
      "GUI-thread CPU in one: %.1f ms)\n",
      stalls.longestMs(kPhaseShown), stalls.mostCpuMs(kPhaseShown));
  stalls.print(kPhaseBuilding);
  stalls.print(kPhaseShown);
}

}  // namespace smsdesk::bench
