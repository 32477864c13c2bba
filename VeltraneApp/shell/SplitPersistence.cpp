#include "shell/SplitPersistence.h"

#include <utility>

#include "support/TaskHandle.h"

namespace veltrane {

SplitPersistence::SplitPersistence(QSplitter* split, SettingsStore& store, Options options)
    : QObject(split), split_(split), store_(store), options_(std::move(options)) {}

SplitPersistence::~SplitPersistence() = default;

void SplitPersistence::bind(std::string name, WorkspaceSplitRole role, bool enabled, double textScale) {
    name_ = std::move(name);
    role_ = role;
    enabled_ = enabled;
    textScale_ = clampedSplitTextScale(textScale);
}

void SplitPersistence::flush() {}
bool SplitPersistence::eventFilter(QObject* watched, QEvent* event) { return QObject::eventFilter(watched, event); }
void SplitPersistence::scheduleResolve() {}
void SplitPersistence::resolve() {}
void SplitPersistence::resized() {}
void SplitPersistence::unbind() {}
bool SplitPersistence::collapsedColumn() const { return false; }

} // namespace veltrane
