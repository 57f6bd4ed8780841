// The collectable base and the class registry (factory).
#pragma once

#include "platform/kit/rwdefs.h"

class RWvistream;
class RWvostream;
class RWFile;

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
