// The words of Pause, Continue and Lower priority: what each is called, what
// it asks, and why it could not be done (the codes of os/ProcessSource.hpp).
#pragma once

#include "os/ProcessSource.hpp"

#include "Words.hpp"

#include <cstdint>
#include <string>

// How the boxes of one action name it: whole sentences in the user's
// language, %1 the process ID (words::fill).
struct ActionWords {
    const char* title;        // "KORVELIN - Pause", in English (tr it where shown)
    const char* notDone;      // "The process with ID %1 was not paused."
    const char* doneAsAdmin;  // "The process with ID %1 was paused, as administrator."
    const char* notDoneAdmin; // "... was not paused, even as administrator."
    const char* waiting;      // "Waiting for the administrator's authentication to pause ..."
};
const ActionWords& WordsOf(korv::os::ProcessAction action);

// Why this program does not pause itself.
inline constexpr const char* kPauseSelf =
    korv::words::noop("This is KORVELIN itself: paused, it could not continue itself.");
// The question before pausing process `pid`.
std::string PauseQuestion(std::uint32_t pid);
// Why the action could not be done to a process, in one or two sentences.
const char* ActionResultText(korv::os::ProcessAction action, int result);
// The box that tells a failure: which process, and why.
std::string ActionFailureText(korv::os::ProcessAction action, std::uint32_t pid, int result);

// The mark after the name of a paused process's line (proc(5) stat state T).
// TRANSLATORS: keep the two blanks before it.
inline constexpr const char* kPausedMark = korv::words::noop("  (paused)");
