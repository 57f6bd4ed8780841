// Placeholder for a library folder that has no modules yet.
