#pragma once
// The drawing-data converter behind an interface. The converter finishes its
// work before it returns (seconds for a full presentation), so every call runs
// on one worker thread that owns the converter and its script context; the
// UI thread awaits the results in order.
#include <cstdint>
#include <memory>
#include <vector>

#include "Base/LumoraExport.h"
#include "app/qor_app/Utility/Async.h"
#include "app/qor_app/Utility/Logger.h"

namespace lumora::app {

class SerialWorker;

class LUMORA_EXPORT Qdf2ConverterIF {
public:
    virtual ~Qdf2ConverterIF();
    // Starts an empty presentation (not awaited).
    virtual void init() = 0;
    virtual Task<void> addSlide(std::vector<uint8_t> bytes) = 0;
    virtual Task<std::vector<uint8_t>> convertToPptx() = 0;
};

class LUMORA_EXPORT Qdf2Converter final : public Qdf2ConverterIF {
public:
    explicit Qdf2Converter(Logger logger = Logger("Qdf2Converter"));
    ~Qdf2Converter() override;
    void init() override;
    Task<void> addSlide(std::vector<uint8_t> bytes) override;
    Task<std::vector<uint8_t>> convertToPptx() override;

private:
    struct WorkerSide;
    Logger m_logger;
    // Touched only on the worker thread.
    std::shared_ptr<WorkerSide> m_workerSide;
    std::unique_ptr<SerialWorker> m_worker;
};

} // namespace lumora::app
