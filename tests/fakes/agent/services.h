// The seven agent services on the stock generated service code, every method
// in its raw (byte buffer) callback form, answered from a ScriptBook.
#pragma once

#include <grpcpp/impl/service_type.h>

#include <memory>
#include <vector>

#include "fakes/agent/script_book.h"

namespace fake {

std::vector<std::unique_ptr<grpc::Service>> MakeServices(ScriptBook* book);

}  // namespace fake
