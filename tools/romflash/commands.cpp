// What the commands share (see commands.h).
#include "tools/romflash/commands.h"

#include <stdio.h>
#include <string.h>

#include "tools/capsule/capsule_builder.h"
#include "tools/common/errors.h"
#include "tools/common/files.h"
#include "tools/romflash/backups.h"
#include "tools/romflash/board_link.h"


namespace romflash {

namespace {
// The library is loaded from a regular file only: loading a pipe or a
// device would wait on it, or read whatever it gives.
const tools::FileRule LibraryFile = {"an update library", 1, UINT64_MAX, false};
}  // namespace

void PrintJson(const json& value) {
  printf("%s\n", value.dump(2, ' ', false, json::error_handler_t::replace).c_str());
}

std::string Hex32(uint32_t value) {
  char text[16];
  snprintf(text, sizeof text, "0x%08X", value);
  return text;
}

int Fail(const Invocation& run, const std::string& error, int status, const std::string& nextStep) {
  // With --json too the error goes to standard error, in the fields both tools use.
  fputs(tools::ErrorText("romflash", error, status, {}, run.json, nextStep).c_str(), stderr);
  return status;
}

void PrintNextStep(const std::string& nextStep) {
  if (!nextStep.empty()) fprintf(stderr, "romflash: next: %s\n", nextStep.c_str());
}

json StatusObject(const UpdateLibrary& library, uint32_t status) {
  return {{"status", Hex32(status)},
          {"statusCode", status},
          {"meaning", StatusMeaning(status)},
          {"message", library.Message()}};
}

void PrintStatus(const char* what, const UpdateLibrary& library, uint32_t status) {
  printf("%s: %s (%s)\n", what, Hex32(status).c_str(), StatusMeaning(status));
  const std::string message = library.Message();
  if (!message.empty()) printf("  message: %s\n", message.c_str());
}

json FlagNameList(uint32_t flags) {
  json names = json::array();
  for (const FlagName& flag : UpdateFlagNames())
    if ((flags & flag.bit) != 0) names.push_back(flag.option);
  return names;
}

bool Prepare(const Invocation& run, UpdateLibrary* library, std::string* error) {
  if (!run.library.empty() && !tools::CheckFile(run.library, LibraryFile, error)) return false;
  if (!OpenBoard(run.board, error)) return false;
  if (!LoadUpdateLibrary(run.library, library, error)) return false;
  *library->callerId = run.callerId;
  return true;
}

uint32_t ReadInstalled(UpdateLibrary& library, tools::PageBuffer* image, std::string* error) {
  if (!image->Allocate(FlashSize)) {
    *error = "no memory for the 16 MiB image";
    return 0xFFFFFFFF;
  }
  uint32_t size = FlashSize;
  return library.getBiosImage(image->data(), &size);
}

json IdentityObject(const FirmwareIdentity& identity) {
  if (!identity.found) return nullptr;
  return {{"model", identity.model},     {"customer", identity.customer}, {"projectCode", identity.project},
          {"release", identity.release}, {"date", identity.date}};
}

std::string IdentityText(const FirmwareIdentity& identity) {
  if (!identity.found) return "no identity block";
  return "release " + Printable(identity.release) + " of " + Printable(identity.date) + " (" +
         Printable(identity.model) + ", customer " + Printable(identity.customer) + ", project " +
         Printable(identity.project) + ")";
}

FailureContext BoardContext(const std::string& command, const std::string& capsule) {
  FailureContext context;
  context.command = command;
  context.capsule = capsule;
  context.state = BoardStateDirectory();
  if (!context.state.empty()) {
    const std::vector<BackupEntry> backups = ListBackups(context.state + "/backups");
    if (const BackupEntry* good = NewestGood(backups)) context.restoreFrom = good->path;
  }
  return context;
}

bool Confirm(const std::string& question) {
  fprintf(stderr, "%s [y/N] ", question.c_str());
  fflush(stderr);
  char answer[64] = {0};
  if (fgets(answer, sizeof answer, stdin) == nullptr) return false;
  std::string text = answer;
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
  for (char& c : text) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return text == "y" || text == "yes";
}

}  // namespace romflash
