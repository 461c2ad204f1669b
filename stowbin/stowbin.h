#pragma once
// The box database engine's public face: code outside stowbin/ includes this header (tests,
// fuzzers and benchmarks that reach into the codec or a box file also stowbin_testing.h) and
// no other engine header.
//
// What it offers:
//   StowbinImpl, Stowbin()         the entry: home folder, adapter registration, open boxes
//   Box<E>, LazyBox<E>, BoxBase    the boxes it hands out; CompactionStrategy, their rule
//   Value, Key and the list kinds  what a box stores
//   TypeAdapter<T>, BinaryReader,
//   BinaryWriter                   how a registered type is stored
//   StowbinObject                  base of stored records that know their box and key
//   DateTime, BigInt, Duration     the values of the built-in adapters
//   StowbinError and the others    the errors the engine raises
//   StowbinLogger                  where the engine's notices go
//   isValidUtf8                    the codec's UTF-8 check, for text it will be asked to store

#include "stowbin/adapters/builtin_values.h"
#include "stowbin/binary/binary_reader.h"
#include "stowbin/binary/binary_writer.h"
#include "stowbin/binary/stowbin_object.h"
#include "stowbin/binary/type_adapter.h"
#include "stowbin/binary/value.h"
#include "stowbin/box/box.h"
#include "stowbin/box/box_base.h"
#include "stowbin/box/compaction_strategy.h"
#include "stowbin/box/lazy_box.h"
#include "stowbin/stowbin_impl.h"
#include "stowbin/util/stowbin_error.h"
#include "stowbin/util/stowbin_logger.h"
#include "stowbin/util/utf8.h"
