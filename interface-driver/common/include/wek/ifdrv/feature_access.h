// Reading and writing camera features by name, shared by both interface drivers.
//
// Every feature access of the driver goes through these accessors: a node map and a feature
// name in, a value or a success flag out. They never throw: a missing, unreadable or
// unwritable feature, a node of another type and every runtime exception are logged with the
// accessor's name, and a neutral value (false, 0, 0.0, empty text, empty list) is returned.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "wek/genicam/genapi.h"

namespace wek::ifdrv {

using NodeMap = GenApi::CNodeMapRef;

bool callCommand(const NodeMap& nodeMap, const std::string& name);
bool isFeatureReadable(const NodeMap& nodeMap, const std::string& name);
bool isFeatureWritable(const NodeMap& nodeMap, const std::string& name);
bool setBoolean(const NodeMap& nodeMap, const std::string& name, bool value);
bool setInteger(const NodeMap& nodeMap, const std::string& name, std::int64_t value);
bool setFloat(const NodeMap& nodeMap, const std::string& name, double value);
bool setEnum(const NodeMap& nodeMap, const std::string& name, const std::string& entry);
bool hasEnumEntry(const NodeMap& nodeMap, const std::string& name, const std::string& entry,
                  bool checkAvailable);
void getEnumEntries(const NodeMap& nodeMap, const std::string& name,
                    std::vector<std::string>& entries);
bool setString(const NodeMap& nodeMap, const std::string& name, const std::string& text);
bool getBoolean(const NodeMap& nodeMap, const std::string& name);
std::int64_t getInteger(const NodeMap& nodeMap, const std::string& name,
                        std::int64_t* minimum = nullptr, std::int64_t* maximum = nullptr,
                        std::int64_t* increment = nullptr, bool ignoreCache = false);
double getFloat(const NodeMap& nodeMap, const std::string& name, double* minimum = nullptr,
                double* maximum = nullptr, double* increment = nullptr,
                std::string* unit = nullptr);
// The current entry's name; `value` (when given) receives its integer value.
std::string getEnum(const NodeMap& nodeMap, const std::string& name, bool ignoreCache = false,
                    std::int64_t* value = nullptr);
std::string getString(const NodeMap& nodeMap, const std::string& name);

}  // namespace wek::ifdrv
