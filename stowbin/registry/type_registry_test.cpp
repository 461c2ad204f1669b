/*
 * Pins down how the registry maps given type ids to stored ones and which adapter it then picks.
 * Two small value types, one derived from the other, share a one-byte adapter template, so the
 * encoded bytes show at once which registration did the writing. The tests register adapters, then
 * look them up by id or type, or send a value through the codec helpers with the registry passed
 * in. Notices are read from a captured log.
 */
#include <gtest/gtest.h>

#include "stowbin/adapters/builtin_values.h"
#include "stowbin/binary/binary_reader.h"
#include "stowbin/binary/binary_writer.h"
#include "stowbin/binary/codec_test_support.h"
#include "stowbin/registry/type_registry_impl.h"
#include "stowbin/util/stowbin_error.h"

namespace stowbin {
namespace {

// Equality goes by `dynamic_cast` to Shape, so a Square and a Shape of the same side count as
// equal here. Tests that must tell the two apart compare `valueType` or the written type code
// instead.
struct Shape : TypedValue {
  explicit Shape(int s) : side(s) {}
  int side;
  bool equals(const TypedValue& o) const override {
    auto* s = dynamic_cast<const Shape*>(&o);
    return s && s->side == side;
  }
};
struct Square : Shape {
  using Shape::Shape;
};

// The body is the side alone, so an encoded value is its type code followed by one byte. T needs a
// constructor from a number and a `side` member.
template <class T>
class SideAdapter : public TypeAdapter<T> {
 public:
  explicit SideAdapter(int id) : TypeAdapter<T>(id) {}
  std::shared_ptr<T> read(BinaryReader& r) override { return std::make_shared<T>(r.readByte()); }
  void write(BinaryWriter& w, const T& v) override { w.writeByte(v.side); }
};

TEST(TypeRegistry, StoredTypeIds) {
  struct Case {
    int given;
    bool internal;
    int stored;
  };
  // External ids move up by 32 while the result fits one byte (223 gives 255). From 224 on they
  // move up by 96 (224 gives 320), which leaves 256 to 319 to internal ids. Those stay as they are
  // up to 31 and then move up by 224, so 32 gives 256 and 95 gives 319.
  for (const Case& c : std::vector<Case>{{0, false, 32},
                                         {223, false, 255},
                                         {224, false, 320},
                                         {65439, false, 65535},
                                         {20, true, 20},
                                         {31, true, 31},
                                         {32, true, 256},
                                         {95, true, 319}}) {
    EXPECT_EQ(TypeRegistryImpl::calculateTypeId(c.given, c.internal), c.stored) << c.given;
  }
  // One id on each side of the external range: 65440 + 96 would be 65536, one more than a u16
  // holds.
  for (int bad : {-1, 65440}) {
    try {
      TypeRegistryImpl::calculateTypeId(bad, false);
      ADD_FAILURE();
    } catch (const StowbinError& e) {
      EXPECT_EQ(e.message(), "TypeId " + std::to_string(bad) +
                                 " not allowed. Type ids must be in the range 0 <= typeId <= "
                                 "65439.");
    }
  }
}

TEST(TypeRegistry, InternalIds) {
  // Internal ids form two separate blocks, so both ends of each are checked, along with their
  // external neighbours.
  for (int id : {0, 31, 256, 319}) EXPECT_TRUE(TypeRegistryImpl::isInternalTypeId(id)) << id;
  for (int id : {32, 255, 320}) EXPECT_FALSE(TypeRegistryImpl::isInternalTypeId(id)) << id;
}

TEST(TypeRegistry, SecondAdapterForOneIdIsRefusedAndTheFirstStays) {
  TypeRegistryImpl registry;
  registry.registerAdapter<Shape>(std::make_shared<SideAdapter<Shape>>(3));
  try {
    registry.registerAdapter<Square>(std::make_shared<SideAdapter<Square>>(3));
    FAIL();
  } catch (const StowbinError& e) {
    EXPECT_EQ(e.message(), "There is already a TypeAdapter for typeId 3.");
  }
  // Given id 3 is stored as 3 + 32 = 35, and look-ups by id take the stored number.
  EXPECT_EQ(registry.findAdapterForTypeId(35)->valueType, std::type_index(typeid(Shape)));
  // A look-up by type is exact: the Shape adapter is not offered for Square, and the refused
  // registration left nothing behind.
  EXPECT_EQ(registry.findAdapterForType<Square>(), nullptr);
}

// A database opened again in one process registers its adapters anew; the built-in ones stay.
TEST(TypeRegistry, ExternalAdaptersCanBeForgottenAndRegisteredAgain) {
  TypeRegistryImpl registry;
  const ResolvedAdapter* builtIn = registry.findAdapterForType<DateTime>();
  ASSERT_NE(builtIn, nullptr);
  // The id is copied out now because the registry keeps its adapters in a vector, and a later
  // registration may move them and leave `builtIn` dangling.
  const int builtInId = builtIn->typeId;
  registry.registerAdapter<Shape>(std::make_shared<SideAdapter<Shape>>(3));
  registry.unregisterExternalAdapters();
  EXPECT_EQ(registry.findAdapterForTypeId(35), nullptr);
  EXPECT_EQ(registry.findAdapterForType<Shape>(), nullptr);
  // Id 3 is free again, so another type may take it without the duplicate error.
  registry.registerAdapter<Square>(std::make_shared<SideAdapter<Square>>(3));
  EXPECT_EQ(registry.findAdapterForTypeId(35)->valueType, std::type_index(typeid(Square)));
  ASSERT_NE(registry.findAdapterForTypeId(builtInId), nullptr);
  EXPECT_EQ(registry.findAdapterForTypeId(builtInId)->valueType,
            std::type_index(typeid(DateTime)));
}

TEST(TypeRegistry, SecondAdapterForOneTypeWarnsAndTheFirstKeepsWriting) {
  TypeRegistryImpl registry;
  test::CapturedLog log;
  registry.registerAdapter<Shape>(std::make_shared<SideAdapter<Shape>>(7));
  registry.registerAdapter<Shape>(std::make_shared<SideAdapter<Shape>>(5));
  // The log holds one line, so the first registration of a type is silent and just the second one
  // warns.
  ASSERT_EQ(log.lines.size(), 1u);
  EXPECT_EQ(log.lines[0].rfind("WARNING: You are trying to register", 0), 0u);
  EXPECT_NE(log.lines[0].find("(typeId 5) for type stowbin::(anonymous namespace)::Shape"),
            std::string::npos);
  // Writing uses the first registration, 7 + 32 = 39. The second one still serves reading: code 37
  // is 5 + 32, so data stored under either id can be decoded.
  EXPECT_EQ(test::encode(Value(std::make_shared<Shape>(9)), registry), (test::ByteVec{39, 9}));
  EXPECT_EQ(test::decode({37, 4}, registry), Value(std::make_shared<Shape>(4)));
}

TEST(TypeRegistry, ExactTypeBeatsAnEarlierBaseTypeAndSubtypesFallBackToTheirBase) {
  TypeRegistryImpl registry;
  registry.registerAdapter<Shape>(std::make_shared<SideAdapter<Shape>>(1));
  // With no adapter for Square yet, its base's adapter writes it under 1 + 32 = 33. Once Square
  // has its own, the code becomes 34 although Shape was registered earlier.
  EXPECT_EQ(test::encode(Value(std::make_shared<Square>(2)), registry), (test::ByteVec{33, 2}));
  registry.registerAdapter<Square>(std::make_shared<SideAdapter<Square>>(2));
  EXPECT_EQ(test::encode(Value(std::make_shared<Square>(2)), registry), (test::ByteVec{34, 2}));
}

TEST(TypeRegistry, ExtendedIdsUseTheExtensionMarker) {
  TypeRegistryImpl registry;
  registry.registerAdapter<Shape>(std::make_shared<SideAdapter<Shape>>(76), true);
  registry.registerAdapter<Square>(std::make_shared<SideAdapter<Square>>(224));
  // Internal 76 is stored as 76 + 224 = 300, written after the marker with the low byte first: 44
  // + 1 * 256. The last byte is the side. External 224 becomes 320, hence 64 and 1 below.
  EXPECT_EQ(test::encode(Value(std::make_shared<Shape>(1)), registry),
            (test::ByteVec{21, 44, 1, 1}));
  EXPECT_EQ(test::encode(Value(std::make_shared<Square>(1)), registry),
            (test::ByteVec{21, 64, 1, 1}));
  EXPECT_EQ(test::decode({21, 64, 1, 6}, registry), Value(std::make_shared<Square>(6)));
}

TEST(TypeRegistry, GeneralTypeRegistrationWarns) {
  struct AnyAdapter : TypeAdapter<TypedValue> {
    AnyAdapter() : TypeAdapter(40) {}
    std::shared_ptr<TypedValue> read(BinaryReader&) override { return nullptr; }
    void write(BinaryWriter&, const TypedValue&) override {}
  };
  TypeRegistryImpl registry;
  test::CapturedLog log;
  // The notice does not stop the registration; `registerAdapter` logs it and carries on.
  registry.registerAdapter<TypedValue>(std::make_shared<AnyAdapter>());
  ASSERT_EQ(log.lines.size(), 1u);
  EXPECT_EQ(log.lines[0].rfind("Registering type adapters for dynamic type must be avoided", 0),
            0u);
}

TEST(TypeRegistry, NullRegistryIsNeverToBeAsked) {
  // The null registry throws where a real one would answer null for an unknown id, so asking it
  // cannot pass for a missing adapter.
  EXPECT_THROW(NullTypeRegistry::instance().findAdapterForTypeId(32), UnimplementedError);
}

}  // namespace
}  // namespace stowbin
