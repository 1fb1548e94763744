// The system without the form, for the command words (read, write, verify,
// probe): the same detection, power-up and power-down, link, checks, codec,
// address stepping and journal as the screen's F2 and F3, with the results
// handed back instead of drawn. Nothing here reads a key or shows a screen.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "settings/record.hpp"
#include "shell/pager_ops.hpp"
#include "shell/services.hpp"

namespace pagerid {

struct app;

// One run's writer side: what start-up finds and powers, what shutdown
// undoes. The system's state object lives inside, on a screen nobody sees.
class pager_station {
public:
    pager_station(port_io& io, clock& clk, event_log& log, file_store& files, wire_pace pace,
                  journal_file* journal);
    // Shutdown as the form's: IRQ 7 unmasked, the writer powered down.
    ~pager_station();
    pager_station(const pager_station&) = delete;
    pager_station& operator=(const pager_station&) = delete;

    // Start-up's port reset and detection, IRQ 7 masked, and the power-up
    // when a writer answered. False when none did.
    bool find_writer();
    // Only the detection, then the power-down sequence when a writer
    // answered: whether one is there (probe). Leaves nothing powered.
    bool detect_only();
    // The slot (1..3) the writer answered in, 0 for none.
    int writer_slot() const;
    // The slogan lines the form would use: slogan.txt from the working
    // folder, as start-up loads it (none: the lines stay empty).
    void load_slogan_lines();
    // The words as they stand in the pager, read with no check and no
    // journal row (verify).
    eeprom_image read_words(const word_done& progress = {});

    app& state() { return *a_; }

private:
    void detect();
    struct parts;
    std::unique_ptr<parts> p_;
    app* a_;
    bool started_ = false;
};

// The settings of a settings file (foreign.set's format) as the form loads
// them at start, onto rec. False with the reason when it cannot be read or
// holds fewer than the 17 records of the settings.
bool load_settings_file(const std::string& path, settings_record& rec, std::string& error);
// rec as F6 saves it, words 57..63 from img.
bool save_settings_file(const std::string& path, const settings_record& rec, const eeprom_image& img,
                        std::string& error);

// A pager image file: 128 bytes, word 0 first, each word high byte first (the
// simulated pager's file, the journal's image column as bytes).
bool load_image_file(const std::string& path, eeprom_image& img, std::string& error);
bool save_image_file(const std::string& path, const eeprom_image& img, std::string& error);

// The image of row n of a journal: 1 is the first row after the header, -1
// the last. False with the reason when there is no such row or it holds no
// image; what says which row it is ("row 3 of 5: write ok, 2026-12-24T...").
bool journal_row_image(const std::string& journal_path, long n, eeprom_image& img, std::string& what,
                       std::string& error);

// The addresses of an image written as it is, stepped as its INC MODE asks,
// as F3 steps the form's: only the address words that change are re-encoded.
void step_image_addresses(eeprom_image& img);
// The image F3 writes for rec (words 57..63 zero, as at start).
eeprom_image pager_image_of(const settings_record& rec);
// The settings a pager image holds, as the journal shows them: every address
// slot as its words hold it, the rest on the defaults where the image has
// none of its own.
settings_record settings_of_image(const eeprom_image& img);

// The settings under the screen's names, one a line ("ADDRESS 1  12345 on").
std::string settings_text(const settings_record& rec);
// The same as one JSON object, with the image's hex digits.
std::string settings_json(const settings_record& rec, const eeprom_image& img);

// The first of words 0..count-1 that differs: "word 12: expected 0x8300,
// read 0x8301"; empty when none does.
std::string first_differing_word(const eeprom_image& expected, const eeprom_image& read,
                                 std::size_t count = 64);

}  // namespace pagerid
