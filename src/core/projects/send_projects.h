// The send-SMS projects of the page "发短信": reading them out of the favourites or the
// catalogue reply, their item texts and their send numbers. Pure functions on text.
//
// A send project's full name is the short name, then "(发送号码:", the send numbers
// separated by "#", then ")": 某应用(发送号码:N1#N2).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace smsdesk {

inline constexpr std::string_view kNoSendProjectItem =
    "您未收藏[发短信项目]，可通过关键字或项目ID进行搜索。";

// The text before "(发送号码" (the whole name when it lacks that text).
std::string sendProjectShortName(std::string_view fullName);
// "[" id "]" short name " - {价格}：" price " - (发短信)".
std::string sendProjectItemText(std::string_view id, std::string_view shortName,
                                std::string_view price);
// The send numbers of one full name: the text between "发送号码:" and ")" split at "#".
std::vector<std::string> sendNumbersOf(std::string_view fullName);

// What a load or a search puts into the project combo box.
struct SendProjectList {
  std::vector<std::string> items;  // item texts in combo order (the placeholder when none)
  std::string names;               // `sendProjectNames`: each full name followed by "\r\n"
  bool found = false;              // at least one send project was taken
};

// Favourites reply ("/xiangmu_ysc/" with "&l=1"): rows of 3 or more fields, last row first.
SendProjectList sendProjectsFromFavourites(std::string_view reply);
// Catalogue search reply: rows of 5 or more fields, in reply order.
SendProjectList sendProjectsFromSearch(std::string_view reply);

// Every send number of every line of `names`, in list order.
std::vector<std::string> allSendNumbers(std::string_view names);
// The numbers offered after the user picks `itemText`: those of every line of `names` that
// contains the item's short name (so a short name that is part of another project's name
// brings that project's numbers too). nullopt when the item has no short name (the
// placeholder): the combo box is then left alone.
std::optional<std::vector<std::string>> sendNumbersForChoice(std::string_view itemText,
                                                             std::string_view names);

}  // namespace smsdesk
