// A flat JSON object written in key order of insertion, for the --format
// json output of kvscope's reports.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace kvscope {

// `text` as a JSON string literal, quotes included.
std::string JsonString(const std::string& text);

class JsonObject {
 public:
  JsonObject& Text(const std::string& key, const std::string& value);
  JsonObject& Number(const std::string& key, double value);
  // `json` is inserted as it stands (a nested object or array).
  JsonObject& Raw(const std::string& key, const std::string& json);
  std::string Render() const;

 private:
  std::vector<std::pair<std::string, std::string>> fields_;
};

// "[a,b,...]" of already rendered values.
std::string JsonArray(const std::vector<std::string>& items);

}  // namespace kvscope
