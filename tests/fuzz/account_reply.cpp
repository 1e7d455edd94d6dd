// The account windows' replies: the withdrawal, the trading hall's key balance ("/yh_gx/"),
// conversion and key records ("/cxjl/"), the security forms' replies; and the typed forms'
// checks, which decide whether anything is sent. Forms: one field a line.
#include <vector>

#include "core/account/account_security.h"
#include "core/account/funds.h"
#include "core/account/recharge.h"
#include "core/net/text.h"
#include "fuzz_support.h"

using namespace smsdesk;

namespace {

// The result has exactly count elements whatever the input, so callers may index it without
// checking its size.
std::vector<std::string> lines(std::string_view text, std::size_t count) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < count; ++i) {
    const auto [line, rest] = fuzz::twoParts(text);
    out.emplace_back(line);
    text = rest;
  }
  return out;
}

bool spaceFree(const std::string& text) { return text.find(' ') == std::string::npos; }

void checkKeyReplies(std::string_view input) {
  if (const auto label = keyBalanceLabel(input)) {
    constexpr std::string_view kLead = "可生成密钥的余额:";
    FUZZ_CHECK(label->starts_with(kLead) && label->ends_with("元"));
    // The 3 is the length of "元" in UTF-8 bytes. For "12.50|x" the label is "可生成密钥的余额:12.50元", and
    // cutting off both ends leaves "12.50".
    const std::string balance = label->substr(kLead.size(), label->size() - kLead.size() - 3);
    // Together these say that the balance is everything before the first "|", unchanged.
    FUZZ_CHECK(balance.find('|') == std::string::npos && input.starts_with(balance + "|"));
  }
  const auto records = keyRecordLines(input);
  if (input.find("<tr>") == std::string_view::npos) FUZZ_CHECK(records.size() == 1);
  for (const auto& line : records) {
    // Once the reply is split into several records, none may keep the mark; a single record may
    // still hold it.
    FUZZ_CHECK(records.size() == 1 || line.find("<tr>") == std::string::npos);
    const std::string key = keyOfRecord(line);
    FUZZ_CHECK(key.find("--KRW币:") == std::string::npos);
    // An empty key means none was found. Any other must stand in the line directly between its two
    // marks.
    if (!key.empty()) FUZZ_CHECK(line.find("密钥:" + key + "--KRW币:") != std::string::npos);
  }
}

void checkForms(std::string_view input) {
  const auto f = lines(input, 4);
  // The same four lines fill every form in turn. The checks are on the cleaned form, and no
  // problem reported means that it may be sent.
  const PasswordChangeForm password = cleanedForm(PasswordChangeForm{f[0], f[1], f[2]});
  FUZZ_CHECK(spaceFree(password.answer) && spaceFree(password.newPassword));
  if (!formProblem(password)) {
    FUZZ_CHECK(!password.answer.empty() && password.newPassword == password.confirmation);
    // The limit of 6 to 15 is measured by gbkLength, not by the size of the UTF-8 string.
    const auto length = gbkLength(password.newPassword);
    FUZZ_CHECK(length >= 6 && length <= 15);
  }
  const PersonalDataForm personal = cleanedForm(PersonalDataForm{f[0], f[1], f[2], f[3]});
  if (!formProblem(personal))
    FUZZ_CHECK(!personal.answer.empty() && !personal.qq.empty() && !personal.fullName.empty() &&
               !personal.alipayAccount.empty());
  const SecuritySettingsForm security = cleanedForm(SecuritySettingsForm{f[0], f[1], f[2]});
  // Cleaning must leave the question exactly as typed.
  FUZZ_CHECK(security.newQuestion == f[1]);
  if (!formProblem(security))
    FUZZ_CHECK(!security.currentAnswer.empty() && !security.newAnswer.empty());
  const KeyConversionForm key{f[0], f[1], f[2]};
  if (!keyConversionProblem(key)) {
    // The placeholder text counts as no answer, so it has to be refused just like an empty one.
    FUZZ_CHECK(!key.answer.empty() && key.answer != kAnswerPlaceholder);
    FUZZ_CHECK(!key.amount.empty() && amountAtLeastOne(key.amount));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view raw = fuzz::textOf(data, size);
  const std::string text = replyBytesToText(raw);
  // The raw bytes go in as well, since the parsers must keep their rules on text that is not valid
  // UTF-8.
  for (const std::string_view input : {std::string_view(text), raw}) checkKeyReplies(input);
  checkForms(text);
  // Decoding never invents the words a success is read from.
  const auto sent = [&](std::string_view word) {
    // The word is turned into GBK and looked for in the undecoded bytes.
    return raw.find(utf8ToGbk(word)) != std::string_view::npos;
  };
  if (withdrawalAccepted(text)) FUZZ_CHECK(sent("处理中"));
  if (keyConversionSucceeded(text) || securityReplySucceeded(text)) FUZZ_CHECK(sent("成功"));
  return 0;
}
