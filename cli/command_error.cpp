/*
 * Wraps an engine error, a failed statement, a parameter error or plain text in one CommandError,
 * and reads its messages back; text and parameter errors become a Chain of messages, outermost
 * first.
 */
#include "cli/command_error.h"

#include "engine/escape.h"

namespace tarvex::cli {

CommandError::CommandError(Error error) : source_(std::move(error)) {}

CommandError::CommandError(SqlFailure failure) : source_(std::move(failure)) {}

CommandError::CommandError(const ParameterError& error) : source_(Chain{{error.display()}}) {}

CommandError::CommandError(const CommandError&) = default;
CommandError::CommandError(CommandError&&) noexcept = default;
CommandError& CommandError::operator=(const CommandError&) = default;
CommandError& CommandError::operator=(CommandError&&) noexcept = default;
CommandError::~CommandError() = default;

CommandError CommandError::message(std::string_view message) {
  return CommandError(Chain{{std::string(message)}});
}

CommandError CommandError::context(std::string_view message, std::error_code cause) {
  return context(message, cause.message());
}

CommandError CommandError::context(std::string_view message, std::string_view cause) {
  // The cause is escaped before it is stored, and becomes the second of the Chain's two messages.
  return CommandError(Chain{{std::string(message), escape::visible(cause).as_str()}});
}

std::string CommandError::display() const {
  if (const auto* e = error()) return e->display();
  if (const auto* f = sql_failure()) return f->display();
  // Only a Chain remains here, and each way of making one gives it at least one message.
  return std::get<Chain>(source_).messages.front();
}

std::vector<std::string> CommandError::chain() const {
  if (const auto* c = std::get_if<Chain>(&source_)) return c->messages;
  return {display()};
}

}  // namespace tarvex::cli
