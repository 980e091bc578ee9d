// TM: the text model of an interlinear text, loaded from an EKM file.
//
// A model names the reference marker (with the markers it refers to), the
// text field, the aligning fields and the freeform fields of a text, and for
// the annotation fields the mapping (and EKL file) that holds their values.
// One model is held at a time.  Slot 0 of the field table is the text field,
// then the aligning fields in file order, then the freeform fields.
//
// Two readers share the loader: the full reader (the checker) and the
// preparer's reader, which ignores the keywords the preparer has no use for
// and makes only the first two final checks.  Errors in the file are
// reported through the control-file loader and counted; its summary at the
// end of loading ends the program (the checker goes on).
#pragma once

#include <string>
#include <vector>

// Marker classes (TM_kind) and field kinds.
constexpr int TM_REFERENCE = 1;
constexpr int TM_TEXT = 2;
constexpr int TM_ALIGNING = 0x100;
constexpr int TM_FREEFORM = 0x200;
constexpr int TM_EKM = 0x500;
constexpr int TM_OTHER = 0x40;

// Saved modes of an aligning field.
constexpr int TM_SAVED_YES = 1;
constexpr int TM_SAVED_ONLY = 2;
constexpr int TM_SAVED_NO = 3;

constexpr int TM_MAX_FIELDS = 23;
constexpr int TM_MAX_REFERS = 5;
constexpr std::size_t TM_PATH_MAX = 79;

enum class TMreader { full, preparer };

// Chooses the reader for the following loads (the full reader by default).
void TMset_reader(TMreader reader);

// Loads the model at path unless the last model loaded came from exactly the
// same path.  A path of more than 79 characters is refused (fatal).
void TMload(const std::string& path);
// Frees the model; the next TMload reads its file whatever the path.
void TMfree();

// The path the model was loaded from (empty when none is loaded).
const std::string& TM_path();

int TM_kind(const std::string& marker);
// TM_kind and, for a field of the model, its index (else -1) in one look.
int TM_kind_index(const std::string& marker, int& index);
int TM_index(const std::string& marker);   // -1 when no field has the marker
int TM_find(const std::string& marker, int from);  // the same from index `from` on
int TM_count();
int TM_first_ff();                         // 1 + the number of aligning fields
int TM_width();                            // longest marker, at least 3
const std::string& TM_refmark();           // empty when the model has none
int TM_nrefers();
// The i-th referred marker (from 0); null for i equal to the count.
const std::string* TMrefers(int i);

// Per-field readers; an empty text means none.  An index outside the table
// is internal error (code 901) named after the reader.
const std::string& TM_marker(int i);
int TM_fromf(int i);
const std::string& TM_wordbrk(int i);
const std::string& TM_morph(int i);
int TM_saved(int i);
const std::string& TMmap(int i);
const std::string& TMff_set(int i);
const std::string& TM_gfname(int i);

// list[0] holds a field index; the indexes of the aligning fields that
// depend on it through "from", directly or not, follow in depth-first order,
// ended by -1.  The vector is resized as needed.
void TM_dep(std::vector<int>& list);
