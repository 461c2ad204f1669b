#pragma once
// The engine's face for tests, fuzzers and benchmarks outside stowbin/ that check stored bytes
// or drive a box file below the boxes. Production code includes stowbin.h only.
//
// What it adds to stowbin.h:
//   BinaryWriterImpl, BinaryReaderImpl   the codec itself: a value's stored bytes and back
//   test::encode, test::decode,
//   test::sealedFrame, test::CapturedLog  the codec tests' helpers (binary/codec_test_support.h)
//   Crc32, FrameHelper                    a frame's checksum; the frames of a file's bytes
//   BackendManager, StorageBackendVm,
//   Keystore, test::FakeBox               a box file with its index, without a box

#include "stowbin/backend/backend_manager.h"
#include "stowbin/binary/binary_reader_impl.h"
#include "stowbin/binary/binary_writer_impl.h"
#include "stowbin/binary/codec_test_support.h"
#include "stowbin/binary/crc32.h"
#include "stowbin/binary/frame_helper.h"
#include "stowbin/box/keystore_test_support.h"
#include "stowbin/stowbin.h"
