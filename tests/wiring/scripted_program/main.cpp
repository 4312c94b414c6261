// The program with a scripted user, for the end-to-end tests: the real
// program (velmo::RunProgram, its boxes, windows and restart program) and a
// user who answers every message box with Return and does what the file
// "script" beside the program says. Each run takes the first line of the
// script (removing it); its steps, separated by ";", run one after another
// once the window is up:
//   filter W   types W into the first filter field
//   texts T    the translation dialog: text 26 overtyped with T, then Save
//   reindex    the re-index button
//   down       the Down key in the topic grid (the next row)
//   exit       the Exit button
// A run with no line (or after its last step) stays until it is asked to end.
// Each run appends its process id to "runs.txt" and writes what it saw into
// "seen.<pid>": "box=<title>|<text>" for every message box (line breaks as
// "|"), "window" once the window is up with "exit-caption=<caption of the
// Exit button>", and "ended" when the window has closed.
#include <unistd.h>

#include <QApplication>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/kit/btn_bmp.h"
#include "platform/kit/fixed_get.h"
#include "platform/os/files.h"
#include "platform/os/system.h"
#include "velmo/main_window.h"
#include "velmo/program.h"

namespace {

std::string g_folder;
std::string g_seen;  // this run's record

void Note(const std::string& line) {
  std::ofstream(g_seen, std::ios::app) << line << "\n";
}

std::vector<std::string> Split(const std::string& text, char at) {
  std::vector<std::string> parts;
  std::stringstream in(text);
  for (std::string part; std::getline(in, part, at);) {
    part.erase(0, part.find_first_not_of(' '));
    part.erase(part.find_last_not_of(' ') + 1);
    if (!part.empty()) parts.push_back(part);
  }
  return parts;
}

// Takes this run's line off the script.
std::vector<std::string> TakeSteps() {
  std::ifstream in(g_folder + "script");
  std::string first, rest, line;
  std::getline(in, first);
  while (std::getline(in, line)) rest += line + "\n";
  in.close();
  std::ofstream(g_folder + "script", std::ios::trunc) << rest;
  return Split(first, ';');
}

// Answers every message box with Return, noting it.
void AnswerBoxes() {
  auto* timer = new QTimer(qApp);
  QObject::connect(timer, &QTimer::timeout, [] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box || !box->isVisible() || box->property("answered").toBool()) return;
    box->setProperty("answered", true);
    Note("box=" + box->windowTitle().toStdString() + "|" +
         box->text().replace('\n', '|').toStdString());
    QTest::keyClick(box, Qt::Key_Return);
  });
  timer->start(20);
}

// The translation dialog, once it is up: text 26 overtyped, then Save.
void SaveTexts(const std::string& text) {
  auto* timer = new QTimer(qApp);
  QObject::connect(timer, &QTimer::timeout, [timer, text] {
    QWidget* dialog = QApplication::activeModalWidget();
    if (!dialog || dialog->windowTitle() != "DIALOG - Button- and Say-text") return;
    timer->deleteLater();
    timer->stop();
    const auto fields = dialog->findChildren<kit::FixedGet*>();
    kit::FixedGet* exitText = fields.at(25);
    exitText->setFocus();
    QTest::keyClick(exitText, Qt::Key_Home);
    QTest::keyClicks(exitText, QString::fromStdString(text));
    for (kit::BtnBmp* b : dialog->findChildren<kit::BtnBmp*>())
      if (b->Caption().text == "&Save") QTest::mouseClick(b, Qt::LeftButton);
  });
  timer->start(20);
}

void RunStep(velmo::MainWindow& w, const std::string& step) {
  const std::string word = step.substr(0, step.find(' '));
  const std::string arg = step.size() > word.size() ? step.substr(word.size() + 1) : "";
  if (word == "filter") {
    w.oFilter1().setFocus();
    QTest::keyClicks(&w.oFilter1(), QString::fromStdString(arg));
  } else if (word == "texts") {
    SaveTexts(arg);
    QTest::mouseClick(&w.Button(23), Qt::LeftButton);
  } else if (word == "reindex") {
    QTest::mouseClick(&w.Button(22), Qt::LeftButton);
  } else if (word == "down") {
    w.oBrw().setFocus();
    QTest::keyClick(&w.oBrw(), Qt::Key_Down);
  } else if (word == "exit") {
    QTest::mouseClick(&w.Button(25), Qt::LeftButton);
  } else {
    Note("unknown step " + step);
  }
}

}  // namespace

int main(int argc, char** argv) {
  g_folder = os::FolderOf(os::RealSystem().ProgramPath());
  const std::string pid = std::to_string(::getpid());
  g_seen = g_folder + "seen." + pid;
  std::ofstream(g_folder + "runs.txt", std::ios::app) << pid << "\n";
  const std::vector<std::string> steps = TakeSteps();

  velmo::ProgramHooks hooks;
  hooks.beforeStart = [] { AnswerBoxes(); };
  hooks.windowReady = [&steps](velmo::MainWindow& w) {
    Note("window");
    Note("exit-caption=" + w.Button(25).Caption().text.toStdString());
    QTimer::singleShot(0, &w.oDlg(), [&w, &steps] {
      for (const std::string& step : steps) RunStep(w, step);
    });
  };
  const int code = velmo::RunProgram(argc, argv, hooks);
  Note("ended");
  return code;
}
