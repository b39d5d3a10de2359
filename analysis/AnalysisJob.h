#pragma once
// Small pure pieces of the analysis job, kept apart from the instance so they can be
// tested alone. The job itself (Zorvelt::RequestLoad, RunJobStep, FinishJobStep) is
// defined in AnalysisJob.cpp.

#include <cstddef>

// The progress bar's last value: the weights of the load and frame stages, the only
// stages that report progress.
constexpr double kMaxJobProgress = 0.95;

// The file-name label shows at most this many trailing characters of a path, after "...".
constexpr size_t kFileNameLabelTail = 50;

struct FileNameLabelText
{
    char text[3 + kFileNameLabelTail + 1];
};

// The path as the file-name label shows it: unchanged up to 50 characters, otherwise
// "..." followed by its last 50 characters. A null path gives the empty text.
// Allocates nothing (it runs on the audio thread at the clip switch).
FileNameLabelText FileNameLabel(const char* path);
