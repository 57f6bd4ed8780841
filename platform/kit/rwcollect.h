// The collectable base, the class registry (factory), and the one way to
// declare a collectable class.
//
// Declaring a class. The id is written once, in the declaration; the run-time
// name is the class's own name. Fields whose layout is the same on both media
// are written once, in one template over the medium, with the put/get
// overloads that value streams and files share (rwvstream.h, rwfile.h):
//
//   // ccfoo.h
//   class CCFOO : public CCBAR {
//     RW_DECLARE_COLLECTABLE(CCFOO, kCCFOO)  // kClassId, newSpecies, copy, isA
//     RW_DECLARE_GUTS()                      // saveGuts/restoreGuts on both media
//    public:
//     ...
//     void children(RWChildren& out) const override;  // only if it holds objects
//   };
//
//   // ccfoo.cpp
//   RW_DEFINE_COLLECTABLE(CCFOO)
//   RW_DEFINE_GUTS(CCFOO)
//   template <class Medium>
//   void CCFOO::saveFields(Medium& m) const {
//     m.put(m_version);
//     CCBAR::saveGuts(m);
//     m.put(m_flags).put(m_count);  // the C++ type picks the width
//     // Both media stop at their first failure: one check of m.fail() after
//     // the fields (rwCheckSaved for the kit, GutsSaved for the notebook).
//   }
//   template <class Medium>
//   void CCFOO::restoreFields(Medium& m) { m.get(m_version); ... }
//
//   // the library's registration module
//   const RWClassRegistrars<CCFOO, ...> kRegistered;
//
// A class whose copy() is not its copy constructor uses RW_DEFINE_SPECIES
// (newSpecies and isA) and defines copy() itself. Where the two media's
// layouts really differ (a field only one medium has, another order), the
// template asks the medium (if constexpr, or an overload per medium); only a
// class whose layouts share nothing writes two bodies. A class that only
// travels in value streams (a message) declares RW_DECLARE_STREAM_GUTS(Base)
// in place of RW_DECLARE_GUTS and defines saveGuts(RWvostream&) and
// restoreGuts(RWvistream&) with the same put and get; on a file it is the
// base's form.
#pragma once

#include <string>
#include <vector>

#include "platform/kit/rwdefs.h"

class RWvistream;
class RWvostream;
class RWFile;
class RWCollectable;

// How an object holds a nested object it points to.
enum class RWEdge : std::uint8_t {
  Ref,       // not owned: the kit's collections and associations
  Owns,      // the holder deletes the object, but not what it points to
  OwnsDeep,  // the holder deletes the object and everything below it
};

struct RWChild {
  std::string label;
  const RWCollectable* obj = nullptr;  // nullptr: the null object
  RWEdge edge = RWEdge::Ref;
};
using RWChildren = std::vector<RWChild>;

// Base of every object that is stored in a kit file or sent in a value
// stream. The guts operations of the base write and read nothing.
class RWCollectable {
 public:
  RWCollectable() = default;
  RWCollectable(const RWCollectable&) = default;
  RWCollectable& operator=(const RWCollectable&) = default;
  virtual ~RWCollectable();

  virtual RWCollectable* newSpecies() const;
  virtual RWCollectable* copy() const;
  virtual RWClassID isA() const;
  virtual RWspace binaryStoreSize() const;
  // 0 for the same object, otherwise an order by address.
  virtual int compareTo(const RWCollectable* other) const;
  // Derived from the object's address.
  virtual unsigned hash() const;
  // The same object.
  virtual bool isEqual(const RWCollectable* other) const;
  virtual void restoreGuts(RWvistream&);
  virtual void restoreGuts(RWFile&);
  virtual void saveGuts(RWvostream&) const;
  virtual void saveGuts(RWFile&) const;
  // Appends the nested objects this object points to, in the order its guts
  // store them, and how it holds each (tools walk and free restored graphs
  // with it). The base points to none; every class that holds nested
  // objects answers it.
  virtual void children(RWChildren& out) const;
};

using RWUserCreator = RWCollectable* (*)();

// Process-wide registry from class id to create function, created on first
// use. Safe to use from several tasks (threads) at once.
class RWFactory {
 public:
  // Inserts an entry; an existing entry for the id stays, the new one is discarded.
  void addFunction(RWUserCreator fn, RWClassID id);
  void removeFunction(RWClassID id);
  RWUserCreator getFunction(RWClassID id) const;
  // A new default-constructed object, or nullptr when no entry has the id.
  RWCollectable* create(RWClassID id) const;
};

RWFactory& getRWFactory();

// Registers a create function for the program's lifetime: adds the entry on
// construction (start-up) and removes it on destruction (exit).
class RWClassRegistrar {
 public:
  RWClassRegistrar(RWClassID id, RWUserCreator fn);
  ~RWClassRegistrar();
  RWClassRegistrar(const RWClassRegistrar&) = delete;
  RWClassRegistrar& operator=(const RWClassRegistrar&) = delete;

 private:
  RWClassID id_;
};

// Create function of a default-constructible class.
template <class T>
RWCollectable* rwCreate() {
  return new T();
}

// Registers each class T (declared with RW_DECLARE_COLLECTABLE) under its
// T::kClassId for the program's lifetime; one per library, in the module that
// the library's class anchor keeps linked.
template <class... T>
struct RWClassRegistrars {
  RWClassRegistrar entries[sizeof...(T)] = {{T::kClassId, rwCreate<T>}...};
};

// In the class body: the class id and name, and the factory's three
// functions. Leaves the access public.
#define RW_DECLARE_COLLECTABLE(Name, id)           \
 public:                                           \
  static constexpr RWClassID kClassId = (id);      \
  static constexpr const char* kClassName = #Name; \
  RWCollectable* newSpecies() const override;      \
  RWCollectable* copy() const override;            \
  RWClassID isA() const override;

// In the class's source file: newSpecies (a default-constructed object) and isA.
#define RW_DEFINE_SPECIES(Name)                                  \
  RWCollectable* Name::newSpecies() const { return new Name(); } \
  RWClassID Name::isA() const { return Name::kClassId; }

// RW_DEFINE_SPECIES, and copy through the copy constructor.
#define RW_DEFINE_COLLECTABLE(Name) \
  RW_DEFINE_SPECIES(Name)           \
  RWCollectable* Name::copy() const { return new Name(*this); }

// In the class body: saveGuts and restoreGuts on both media, forwarding to the
// member templates saveFields and restoreFields that the class defines once.
// Leaves the access public.
#define RW_DECLARE_GUTS()                    \
 public:                                     \
  void saveGuts(RWvostream& s) const override; \
  void saveGuts(RWFile& f) const override;   \
  void restoreGuts(RWvistream& s) override;  \
  void restoreGuts(RWFile& f) override;      \
                                             \
 private:                                    \
  template <class Medium>                    \
  void saveFields(Medium& m) const;          \
  template <class Medium>                    \
  void restoreFields(Medium& m);             \
                                             \
 public:

// In the class body of a class stored in value streams only: saveGuts and
// restoreGuts on streams, the base's on files. Leaves the access public.
#define RW_DECLARE_STREAM_GUTS(Base)             \
 public:                                         \
  void saveGuts(RWvostream& s) const override;   \
  void restoreGuts(RWvistream& s) override;      \
  using Base::saveGuts;                          \
  using Base::restoreGuts;

// In the class's source file (the templates may follow it).
#define RW_DEFINE_GUTS(Name)                                          \
  void Name::saveGuts(RWvostream& s) const { saveFields(s); }         \
  void Name::saveGuts(RWFile& f) const { saveFields(f); }             \
  void Name::restoreGuts(RWvistream& s) { restoreFields(s); }         \
  void Name::restoreGuts(RWFile& f) { restoreFields(f); }
