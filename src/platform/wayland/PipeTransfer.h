#pragma once

#include "SelectionReadBudget.h"

#include <QByteArray>
#include <QCoroTask>

#include <chrono>
#include <optional>

// Moving a clipboard's bytes through a pipe without blocking: the other end
// is another program that may be slow or never answer. Each function owns
// `fd` and closes it.
namespace PipeTransfer {

using Deadline = std::chrono::steady_clock::time_point;

// Everything until the writer closes its end; nullopt when the deadline
// passed first, the writer sent more than `maxBytes`, or the read failed.
QCoro::Task<std::optional<QByteArray>> readAll(int fd, Deadline deadline, qsizetype maxBytes = maximumSelectionReadBytes);

// All of `bytes`, then closes; false when the reader went away or the
// deadline passed.
QCoro::Task<bool> writeAll(int fd, QByteArray bytes, Deadline deadline);

}
