#pragma once
// The converter's log joined to the application's. Its records become the
// application's records (tag "Qdf2Convert"), written on the UI thread like
// every other record; its debug, verbose and info records only when the
// application logs at that level, its warnings and errors always.
#include "Base/LumoraExport.h"
#include "app/qor_app/Utility/Logger.h"
#include "common/Log.h"

namespace lumora::app {

// The converter's output level for the application's: the same level, but
// never above warnings.
qdf_conv::LogLevel ConverterOutputLevel(LogLevel applicationLevel);

// A sink for the converter's log that hands each record to the UI thread
// (PrepareUiHandoff must have run there) and writes it into the
// application's log.
LUMORA_EXPORT qdf_conv::LogSink ConverterRecordsToApplicationLog();

} // namespace lumora::app
