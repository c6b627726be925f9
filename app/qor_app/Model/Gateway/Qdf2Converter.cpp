#include "app/qor_app/Model/Gateway/Qdf2Converter.h"

#include "app/qor_app/Model/Gateway/ConverterLog.h"
#include "app/qor_app/Utility/AppException.h"
#include "app/qor_app/Utility/SerialWorker.h"
#include "app/qor_app/Utility/UiHandoff.h"
#include "presentation/Qdf2Convert.h"

namespace lumora::app {

Qdf2ConverterIF::~Qdf2ConverterIF() = default;

struct Qdf2Converter::WorkerSide {
    std::unique_ptr<qdf_conv::PresentationConverter> presConverter;
    std::string initError;
};

Qdf2Converter::Qdf2Converter(Logger logger)
    : m_logger(std::move(logger)), m_workerSide(std::make_shared<WorkerSide>()),
      m_worker(std::make_unique<SerialWorker>())
{
}

Qdf2Converter::~Qdf2Converter()
{
    // The converter and its script context end on the thread that made them.
    m_worker->post([side = m_workerSide]() { side->presConverter.reset(); });
    m_worker.reset();
}

void Qdf2Converter::init()
{
    // A failure is kept and reported by the next call (nothing logs off the UI
    // thread: the converter's own records are handed over to it).
    PrepareUiHandoff();
    const qdf_conv::LogLevel outputLevel = ConverterOutputLevel(CurrentLogLevel());
    m_worker->post([side = m_workerSide, outputLevel]() {
        qdf_conv::Log::setSink(ConverterRecordsToApplicationLog());
        try {
            side->presConverter = qdf_conv::Qdf2Convert::createPresentationConverter(outputLevel);
            side->presConverter->init(qdf_conv::PresentationParam{});
            side->initError.clear();
        } catch (const std::exception& error) {
            side->presConverter.reset();
            side->initError = error.what();
        }
    });
}

Task<void> Qdf2Converter::addSlide(std::vector<uint8_t> bytes)
{
    // Awaitables are locals: GCC 12 mishandles closures that are temporaries of a co_await expression.
    auto add = m_worker->run([side = m_workerSide, bytes = std::move(bytes)]() {
        if (!side->presConverter)
            throw AppException("no presentation converter: " + side->initError);
        side->presConverter->parseQdf2FileFromBytes(qdf_conv::PresentationParam::parseFromBytes(bytes));
    });
    co_await add;
}

Task<std::vector<uint8_t>> Qdf2Converter::convertToPptx()
{
    auto convert = m_worker->run([side = m_workerSide]() -> std::vector<uint8_t> {
        if (!side->presConverter)
            throw AppException("no presentation converter: " + side->initError);
        auto result = side->presConverter->convert(qdf_conv::PresentationParam::convert());
        const auto& data = result.presentationData();
        return std::vector<uint8_t>(data.begin(), data.end());
    });
    std::vector<uint8_t> pptx = co_await convert;
    co_return pptx;
}

} // namespace lumora::app
