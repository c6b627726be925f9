#pragma once
// Precompiled once per build tree and used by every test program's own
// sources: GoogleTest, GoogleMock and the standard headers most tests
// include. Parsing these was most of a test file's compile time.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>
