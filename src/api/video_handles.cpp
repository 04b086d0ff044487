#include "api/video_handles.h"

#include <mutex>
#include <new>
#include <unordered_map>

#include "kit/kit_fork_lock.h"

namespace {

struct Entry {
    int typeId;
    std::unique_ptr<ObjHandle> record;
    std::unique_ptr<VideoPipeline> pipeline;
};

std::unordered_map<const ObjHandle*, Entry>& registry() {
    static std::unordered_map<const ObjHandle*, Entry> handles;
    return handles;
}

// Guards the registry: hosts call on different handles from different threads.
std::mutex& registryLock() {
    static std::mutex lock;
    return lock;
}

constexpr std::initializer_list<int> kAllTypeIds = {KELVO_REZDI_8U,   KELVO_REZDI_16S,  KELVO_REZ2X_8U,
                                                    KELVO_REZ2X_16S,  KELVO_REZDI2X_8U, KELVO_REZDI2X_16S};

}  // namespace

ObjHandle* registerPipeline(int typeId, std::unique_ptr<VideoPipeline> pipeline) {
    // A child made by fork() gets a fresh registry lock (one that was checking a
    // handle at the fork holds the parent's).
    if (!kit::renewLockAcrossFork<registryLock>()) throw std::bad_alloc();
    auto record = std::make_unique<ObjHandle>();
    record->typeId = typeId;
    record->impl = pipeline.get();
    ObjHandle* handle = record.get();
    const std::lock_guard<std::mutex> hold(registryLock());
    registry().emplace(handle, Entry{typeId, std::move(record), std::move(pipeline)});
    return handle;
}

VideoPipeline* validPipeline(const ObjHandle* handle, std::initializer_list<int> typeIds) {
    if (handle == nullptr) return nullptr;
    const std::lock_guard<std::mutex> hold(registryLock());
    const auto it = registry().find(handle);
    if (it == registry().end()) return nullptr;
    const Entry& e = it->second;
    if (handle->typeId != e.typeId || handle->impl == nullptr || handle->impl != e.pipeline.get()) return nullptr;
    for (const int id : typeIds)
        if (id == e.typeId) return e.pipeline.get();
    return nullptr;
}

VideoPipeline* validPipeline(const ObjHandle* handle) { return validPipeline(handle, kAllTypeIds); }

bool releasePipeline(ObjHandle* handle) {
    if (validPipeline(handle) == nullptr) return false;
    decltype(registry().extract(handle)) node;
    {
        const std::lock_guard<std::mutex> hold(registryLock());
        node = registry().extract(handle);
    }
    // Another thread may have released the same handle in between.
    if (node.empty()) return false;
    node.mapped().pipeline.reset();
    node.mapped().record.reset();
    return true;
}
