/*
 * Checks and explains command lines around the CLI11 parser, and builds the help and the shell
 * completion scripts from the options declared to it. split_values rewrites the arguments before
 * they are parsed, parse_error_message turns a failed parse into one sentence, and run_command
 * checks the parsed values before it starts a subcommand's work. Names, groups and type names are
 * read back from CLI::App, so how an option is declared decides where it shows up. Its type name
 * (value_fmt, value_size and the like) picks both the check of its value and its completion.
 */
#include "command_line.h"

#include "batch.h"
#include "mesh_files.h"
#include "messages.h"

#include "formats/mesh_format.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cctype>
#include <memory>

namespace polywind {

namespace {

// rfind from position 0 can match only at the very start, so the rest of s is not searched.
bool starts_with(const std::string& s, const char* prefix)
{
    return s.rfind(prefix, 0) == 0;
}

std::vector<const CLI::App*> subcommands_of(const CLI::App& program)
{
    // With a filter, CLI11 goes through the subcommands declared; without one it would give only
    // those chosen in the parse, which is what parse_error_message asks for.
    return program.get_subcommands([](const CLI::App*) { return true; });
}

std::vector<std::string> subcommand_names(const CLI::App& program)
{
    std::vector<std::string> names;
    for (const CLI::App* sub : subcommands_of(program))
        names.push_back(sub->get_name());
    return names;
}

// Every name of every option of app that a user may type: "--json", "-s", "--snap".
std::vector<std::string> option_names(const CLI::App& app)
{
    std::vector<std::string> names;
    for (const CLI::Option* opt : app.get_options()) {
        // An empty group is how CLI11 hides an option from the help; such an option, as
        // --completion is, stays out of the suggestions and the scripts too.
        if (opt->get_positional() || opt->get_group().empty())
            continue;
        // CLI11 keeps names without their dashes; they are put back here so that the names compare
        // with what was typed.
        for (const std::string& l : opt->get_lnames())
            names.push_back("--" + l);
        for (const std::string& s : opt->get_snames())
            names.push_back("-" + s);
    }
    return names;
}

// "a", "a or b", "a, b or c" (or "and", as last says).
std::string listed(const std::vector<std::string>& words, const char* last = " or ")
{
    std::string s;
    for (std::size_t i = 0; i < words.size(); i++) {
        if (i > 0)
            s += i + 1 == words.size() ? last : ", ";
        s += words[i];
    }
    return s;
}

std::string help_pointer(const CLI::App* sub)
{
    return sub ? " (see polywind-mesh " + sub->get_name() + " --help)"
               : " (see polywind-mesh --help)";
}

// "; did you mean X?" when some known name is near, else nothing.
std::string suggestion(const std::string& word, const std::vector<std::string>& known)
{
    std::vector<std::string> near = nearest_names(word, known);
    // nearest_names gives the nearest first, so the cut at three drops the farthest.
    if (near.size() > 3)
        near.resize(3);
    return near.empty() ? "" : "; did you mean " + listed(near) + "?";
}

// The optimal string alignment distance, ASCII letters in any case alike.
std::size_t edit_distance(const std::string& a, const std::string& b)
{
    // tolower is undefined for a negative char, which a byte above 127 can be, hence the casts.
    auto same = [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) ==
               std::tolower(static_cast<unsigned char>(y));
    };
    // d[i][j] is the distance between the first i characters of a and the first j of b. Row 0 and
    // column 0 are the cost of inserting or deleting that many characters, and the answer ends up
    // in the last cell.
    std::vector<std::vector<std::size_t>> d(a.size() + 1,
                                            std::vector<std::size_t>(b.size() + 1, 0));
    for (std::size_t i = 0; i <= a.size(); i++)
        d[i][0] = i;
    for (std::size_t j = 0; j <= b.size(); j++)
        d[0][j] = j;
    for (std::size_t i = 1; i <= a.size(); i++)
        for (std::size_t j = 1; j <= b.size(); j++) {
            std::size_t cost = same(a[i - 1], b[j - 1]) ? 0 : 1;
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
            // Two neighbours swapped count as one edit: "hlep" is 1 away from "help", where two
            // replacements would make it 2.
            if (i > 1 && j > 1 && same(a[i - 1], b[j - 2]) && same(a[i - 2], b[j - 1]))
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    return d[a.size()][b.size()];
}

std::string without_dashes(const std::string& s)
{
    // For a word of dashes alone, or an empty one, find_first_not_of gives npos; the min turns
    // that into the size, so substr gives "" instead of throwing.
    return s.substr(std::min(s.find_first_not_of('-'), s.size()));
}

// What an unknown argument given to sub (null: to the program itself) is, in words.
std::string unknown_argument(const CLI::App& program, const CLI::App* sub, const std::string& arg)
{
    // A lone "-" stands for standard input, so it is treated as a file name and not as an option.
    if (!starts_with(arg, "-") || arg == "-") {
        if (sub)
            return sub->get_name() + ": " + shown_name(arg) + ": one argument too many" +
                   help_pointer(sub);
        return shown_name(arg) + ": no such subcommand" +
               suggestion(arg, subcommand_names(program)) + help_pointer(nullptr);
    }
    // --html=x.html: the option is what comes before the "=".
    std::string name = arg.substr(0, starts_with(arg, "--") ? arg.find('=') : 2);
    if (sub)
        return sub->get_name() + ": no option " + shown_name(name) +
               suggestion(name, option_names(*sub)) + help_pointer(sub);
    // An option of a subcommand given before any: say whose it is.
    std::vector<std::string> owners;
    // The name must match exactly here, and several subcommands may share it; the message lists
    // them and builds its example from the first.
    for (const CLI::App* s : subcommands_of(program)) {
        std::vector<std::string> names = option_names(*s);
        if (std::find(names.begin(), names.end(), name) != names.end())
            owners.push_back(s->get_name());
    }
    if (!owners.empty())
        return shown_name(name) + " is an option of " + listed(owners, " and ") +
               "; a subcommand comes first: polywind-mesh " + owners[0] + " " + name + " ..." +
               help_pointer(nullptr);
    // No subcommand has the name: a near option of the program itself is suggested, and when there
    // is none the subcommands are listed instead.
    std::string near = suggestion(name, option_names(program));
    return "no option " + shown_name(name) +
           (near.empty() ? "; a subcommand comes first: " + listed(subcommand_names(program))
                         : near) +
           help_pointer(nullptr);
}

// A decimal number as a whole: white space, a sign, digits with at most one point, an
// exponent, white space. The grid size itself is read by grid_option, as polywind reads it.
bool decimal_number(const std::string& text)
{
    // i moves forward over one part of the number after another, and the text is a number only if
    // i reaches the end. "1,5" stops at the comma with i = 1 of 3 and is refused.
    std::size_t i = 0, n = text.size();
    auto space = [&] {
        while (i < n && std::isspace(static_cast<unsigned char>(text[i])))
            i++;
    };
    auto digits = [&] {
        std::size_t from = i;
        while (i < n && std::isdigit(static_cast<unsigned char>(text[i])))
            i++;
        return i - from;
    };
    space();
    if (i < n && (text[i] == '+' || text[i] == '-'))
        i++;
    std::size_t whole = digits(), part = 0;
    if (i < n && text[i] == '.') {
        i++;
        part = digits();
    }
    // Digits on one side of the point are enough: ".5" and "5." pass, "." and "" do not.
    if (whole + part == 0)
        return false;
    if (i < n && (text[i] == 'e' || text[i] == 'E')) {
        i++;
        if (i < n && (text[i] == '+' || text[i] == '-'))
            i++;
        // An exponent needs a digit of its own, so "1e" and "1e+" are refused.
        if (digits() == 0)
            return false;
    }
    space();
    return i == n;
}

// Takes these words only in capitals and with a sign, after spaces or tabs. values_valid lets them
// through although they are no decimal numbers, which leaves the answer to the code that reads the
// grid size.
bool infinite_or_nan_word(const std::string& text)
{
    std::string t = text.substr(std::min(text.find_first_not_of(" \t"), text.size()));
    return t == "+INF" || t == "-INF" || t == "+NAN" || t == "-NAN";
}

// Prefers the short name. The option must have a short or a long one, or the index into an empty
// list is undefined; values_valid therefore deals with positionals before it calls this.
std::string first_name(const CLI::Option* opt)
{
    if (!opt->get_snames().empty())
        return "-" + opt->get_snames()[0];
    return "--" + opt->get_lnames()[0];
}

// ---- completion scripts ------------------------------------------------------------------

struct completed_option {
    std::vector<std::string> names; // "-s", "--snap"
    std::string kind;               // "" for a flag, else a type name
    std::string about;              // the start of its description
};

// What both scripts need to know of one subcommand, gathered by completed so that bash_script and
// zsh_script work from the same names, kinds and texts.
struct completed_command {
    std::string name, about;
    std::vector<completed_option> options;
    bool files = false; // takes files as positionals
};

// The first clause of a description, without the brackets and backslashes that would end or
// escape a zsh description.
std::string clause(const std::string& text)
{
    // The colon has to go as well, since it separates the fields of a zsh specification. "print
    // the report (JSON Lines)" is cut before the bracket, and the loop below takes off the space
    // left at the end. Without any of these marks find_first_of gives npos and the text stays
    // whole.
    std::string s = text.substr(0, text.find_first_of(";:("));
    while (!s.empty() && s.back() == ' ')
        s.pop_back();
    s.erase(std::remove_if(s.begin(), s.end(),
                           [](char c) { return c == '[' || c == ']' || c == '\\'; }),
            s.end());
    return s;
}

completed_command completed(const CLI::App& app)
{
    completed_command c{app.get_name(), clause(app.get_description()), {}, false};
    for (const CLI::Option* opt : app.get_options()) {
        if (opt->get_group().empty())
            continue; // hidden
        if (opt->get_positional()) {
            // The positional of help is a subcommand's name, so it must not be completed with
            // files; the scripts treat help on their own.
            c.files = c.files || app.get_name() != "help";
            continue;
        }
        completed_option o;
        for (const std::string& s : opt->get_snames())
            o.names.push_back("-" + s);
        for (const std::string& l : opt->get_lnames())
            o.names.push_back("--" + l);
        // A flag takes no value: its kind stays empty, and the scripts then offer nothing to
        // follow it.
        if (opt->get_items_expected_max() > 0)
            o.kind = opt->get_type_name();
        o.about = clause(opt->get_description());
        c.options.push_back(o);
    }
    return c;
}

// The spaces suit both uses, the word list of compgen -W and the (a b c) list of zsh. The words
// are written out again in the message of values_valid, so a new format has to be added in both
// places.
const char* format_words = "text stl obj ply off";

// text inside a shell's single quotes: each quote ends them, is escaped and opens them again.
std::string single_quoted(const std::string& text)
{
    // "it's" becomes it'\''s. The outer quotes are not added here; the caller writes them.
    std::string s;
    for (char c : text)
        s += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return s;
}

std::string joined(const std::vector<std::string>& words, const char* between)
{
    std::string s;
    for (const std::string& w : words)
        s += (s.empty() ? "" : between) + w;
    return s;
}

// The script looks for the first word that names a subcommand, then takes that subcommand's arm of
// the case. The '' arm serves a line that has no subcommand yet and offers the subcommands and the
// program's own options.
std::string bash_script(const CLI::App& program)
{
    std::vector<std::string> subs = subcommand_names(program);
    std::string s =
        "# bash completion for polywind-mesh, made by polywind-mesh from its own options\n"
        "_polywind_mesh()\n"
        "{\n"
        "    local cur=${COMP_WORDS[COMP_CWORD]} prev= sub= words= i\n"
        "    ((COMP_CWORD > 0)) && prev=${COMP_WORDS[COMP_CWORD-1]}\n"
        "    # --from=st: the line is split at \"=\", the option stands before it\n"
        "    if [[ $cur == = ]]; then\n"
        "        cur=\n"
        "    elif [[ $prev == = ]] && ((COMP_CWORD > 1)); then\n"
        "        prev=${COMP_WORDS[COMP_CWORD-2]}\n"
        "    fi\n"
        "    for ((i = 1; i < COMP_CWORD; i++)); do\n"
        "        case ${COMP_WORDS[i]} in\n"
        "        " +
        joined(subs, "|") +
        ") sub=${COMP_WORDS[i]}; break ;;\n"
        "        esac\n"
        "    done\n"
        "    case $sub in\n"
        "    '') words='" +
        joined(subs, " ") + " " + joined(option_names(program), " ") + "' ;;\n";
    for (const CLI::App* app : subcommands_of(program)) {
        completed_command c = completed(*app);
        s += "    " + c.name + ")\n";
        std::vector<std::string> all;
        std::string values;
        for (const completed_option& o : c.options) {
            all.insert(all.end(), o.names.begin(), o.names.end());
            if (o.kind.empty())
                continue;
            // An arm such as "-s|--snap)" is chosen by the word before the cursor. Each arm
            // returns, so a value is never completed with the option names set further down.
            values += "        " + joined(o.names, "|") + ") ";
            if (o.kind == value_fmt)
                values += "COMPREPLY=($(compgen -W '" + std::string(format_words) +
                          "' -- \"$cur\")); return ;;\n";
            else if (o.kind == value_dir)
                values += "compopt -o dirnames 2>/dev/null; return ;;\n";
            else if (o.kind == value_out)
                values += "return ;;\n"; // file names, as bash completes them
            else
                values += "compopt +o default 2>/dev/null; return ;;\n"; // a number
        }
        if (!values.empty())
            s += "        case $prev in\n" + values + "        esac\n";
        // What follows help is a subcommand, so those names come before its own options.
        if (c.name == "help")
            all.insert(all.begin(), subs.begin(), subs.end());
        s += "        words='" + joined(all, " ") + "' ;;\n";
    }
    // The words are offered for a word that starts with a dash, before any subcommand, and after
    // help. Otherwise COMPREPLY stays empty and "-o default" lets the shell complete file names.
    s += "    esac\n"
         "    if [[ $cur == -* || -z $sub || $sub == help ]]; then\n"
         "        COMPREPLY=($(compgen -W \"$words\" -- \"$cur\"))\n"
         "    fi\n"
         "}\n"
         "complete -o default -F _polywind_mesh polywind-mesh\n";
    return s;
}

std::string zsh_script(const CLI::App& program)
{
    std::string s = "#compdef polywind-mesh\n"
                    "# zsh completion for polywind-mesh, made by polywind-mesh from its own "
                    "options\n"
                    "_polywind-mesh() {\n"
                    "  local curcontext=$curcontext state line\n"
                    "  typeset -A opt_args\n"
                    "  local -a subcommands=(\n";
    // _describe splits each entry at the colon into name and description; clause has already cut
    // the description before any colon of its own.
    for (const CLI::App* app : subcommands_of(program))
        s +=
            "    '" + app->get_name() + ":" + single_quoted(clause(app->get_description())) + "'\n";
    // The program's options are written out here, unlike in bash_script, which reads them from
    // option_names; a new one needs its own line. The double colon in '*::argument' narrows $words
    // to the subcommand and what follows it, which is why the case can look at $words[1].
    s += "  )\n"
         "  _arguments -C \\\n"
         "    '(- *)'{-h,--help}'[print the help]' \\\n"
         "    '(- *)--version[print the version]' \\\n"
         "    '1:subcommand:->subcommand' \\\n"
         "    '*::argument:->argument'\n"
         "  case $state in\n"
         "  subcommand) _describe subcommand subcommands ;;\n"
         "  argument)\n"
         "    case $words[1] in\n";
    for (const CLI::App* app : subcommands_of(program)) {
        completed_command c = completed(*app);
        s += "    " + c.name + ")\n      _arguments";
        for (const completed_option& o : c.options) {
            std::string described = "[" + single_quoted(o.about) + "]";
            if (o.kind == value_fmt)
                described += ":" + o.kind + ":(" + format_words + ")";
            else if (o.kind == value_dir)
                described += ":" + o.kind + ":_files -/";
            else if (o.kind == value_out)
                described += ":" + o.kind + ":_files";
            else if (!o.kind.empty())
                described += ":" + o.kind + ": ";
            // Several names become '(-s --snap)'{-s,--snap}'[...]': the bracketed list keeps zsh
            // from offering the other name once one is given, and the braces stand outside the
            // quotes so that the shell makes one specification for each name. Braces around a
            // single name would not expand, hence the plain form.
            if (o.names.size() == 1)
                s += " \\\n        '" + o.names[0] + described + "'";
            else
                s += " \\\n        '(" + joined(o.names, " ") + ")'{" + joined(o.names, ",") +
                     "}'" + described + "'";
        }
        if (c.files)
            s += " \\\n        '*:FILE:_files'";
        if (c.name == "help")
            s += " \\\n        '1:subcommand:(" + joined(subcommand_names(program), " ") + ")'";
        // Each specification brings its own backslash and line break in front of it, so the last
        // one leaves no open continuation before ";;".
        s += " ;;\n";
    }
    s += "    esac ;;\n"
         "  esac\n"
         "}\n"
         "_polywind-mesh \"$@\"\n";
    return s;
}

} // namespace

// Turns "-s=0.1" into "-s" and "0.1", so that the "=" does not become part of the value, and
// refuses "-s=" and "--html=" with a message. args must be in the order typed and not parsed yet;
// {"check", "-s=0.1", "a.stl"} becomes {"check", "-s", "0.1", "a.stl"}. After false, args may
// already be partly rewritten.
bool split_values(std::vector<std::string>& args, const CLI::App& program)
{
    std::vector<std::string> names = subcommand_names(program);
    const CLI::App* sub = nullptr;
    for (std::size_t i = 0; i < args.size(); i++) {
        const std::string& a = args[i];
        // What follows "--" is positional by convention, so a file named "-s=1" is left as it is.
        if (a == "--")
            break;
        // The first word that names a subcommand is remembered, only to point at the right help.
        // get_subcommand throws for an unknown name, so the name is looked up first.
        if (!sub && std::find(names.begin(), names.end(), a) != names.end())
            sub = program.get_subcommand(a);
        // The first "=" must also be the last character: "--html=" is empty, while "--html=a=" has
        // the value "a=".
        bool long_empty =
            starts_with(a, "--") && a.size() > 3 && a.back() == '=' && a.find('=') == a.size() - 1;
        bool short_form = a.size() >= 3 && a[0] == '-' && a[1] != '-' && a[2] == '=';
        if (long_empty || (short_form && a.size() == 3)) {
            print_message(shown_name(a) + " gives an empty value; " +
                          shown_name(a.substr(0, a.size() - 1)) + " needs one" + help_pointer(sub));
            return false;
        }
        if (short_form) {
            // a refers to args[i], so the value is copied before that element is overwritten. The
            // insert may move the elements, after which a must not be used; the extra i++ steps
            // over the new value, so it is not split in its turn.
            std::string value = a.substr(3);
            args[i] = a.substr(0, 2);
            args.insert(args.begin() + std::ptrdiff_t(i) + 1, value);
            i++;
        }
    }
    return true;
}

std::string parse_error_message(const CLI::App& program, const CLI::Error& error)
{
    // Without a filter this gives the subcommands met in the parse, which may be none even though
    // it failed.
    std::vector<CLI::App*> chosen = program.get_subcommands();
    const CLI::App* sub = chosen.empty() ? nullptr : chosen.front();
    // What the parser could not place explains best: an unknown name, whatever else failed.
    std::vector<std::string> left = sub ? sub->remaining() : std::vector<std::string>{};
    // Arguments the subcommand did not leave over may still have been left with the program.
    if (left.empty())
        left = program.remaining();
    if (!left.empty())
        return unknown_argument(program, sub, left.front());
    // With no subcommand chosen, a missing requirement is reported as the missing subcommand, with
    // the choices listed.
    if (!sub && dynamic_cast<const CLI::RequiredError*>(&error))
        return "a subcommand is needed: " + listed(subcommand_names(program)) +
               help_pointer(nullptr);
    std::string what = error.what();
    return (sub ? sub->get_name() + ": " : std::string()) + what + help_pointer(sub);
}

// Works on the strings as typed, which results() still holds after the parse; an option that was
// not given has none and is passed over. The first bad value is reported and ends the check.
bool values_valid(const CLI::App& command)
{
    const CLI::App* sub = &command;
    for (const CLI::Option* opt : command.get_options()) {
        const std::string kind = opt->get_type_name();
        for (const std::string& v : opt->results()) {
            // A positional has no option name to show and no kind to check: only an empty name is
            // refused.
            if (opt->get_positional()) {
                if (v.empty()) {
                    print_message(command.get_name() + ": an empty file name" + help_pointer(sub));
                    return false;
                }
                continue;
            }
            std::string name = first_name(opt);
            if (v.empty() && (kind == value_out || kind == value_dir || kind == value_fmt ||
                              kind == value_size)) {
                print_message(name + " '': an empty " +
                              (kind == value_fmt    ? std::string("format word")
                               : kind == value_size ? std::string("grid size")
                                                    : std::string("file name")) +
                              help_pointer(sub));
                return false;
            }
            if (kind == value_size && !decimal_number(v) && !infinite_or_nan_word(v)) {
                // A decimal comma gets its own hint when a point would make the value valid: "0,5"
                // suggests 0.5. "1,000,5" would become "1.000.5", which is no number, so it gets
                // the general hint.
                std::string comma = v;
                std::replace(comma.begin(), comma.end(), ',', '.');
                print_message(name + " " + shown_name(v) + ": not a number; " +
                              (comma != v && decimal_number(comma)
                                   ? "a grid size takes a point: " + comma
                                   : "a grid size is a decimal number such as 0.001") +
                              help_pointer(sub));
                return false;
            }
            if (kind == value_fmt && !format_named(v)) {
                // As format_for words it, which names the word alone.
                complain(shown_name(v) + ": no format of this name (text, stl, obj, ply, off)");
                return false;
            }
        }
    }
    return true;
}

// The order matters: a bad value ends the run before any work, and quiet is set before progress
// starts, so that -q already holds for it.
int run_command(const CLI::App& command, bool quiet, const std::function<int()>& run)
{
    if (!values_valid(command))
        return status_cannot_run;
    set_quiet(quiet);
    start_progress();
    return run();
}

std::vector<std::string> nearest_names(const std::string& word,
                                       const std::vector<std::string>& known)
{
    // Dashes do not count, so "-json" is at distance 0 from "--json".
    std::string w = without_dashes(word);
    std::vector<std::pair<std::size_t, std::string>> near;
    for (const std::string& k : known) {
        std::string n = without_dashes(k);
        std::size_t d = edit_distance(w, n);
        // A word cut short is near however much is missing: "con" is 4 edits from "convert", but
        // as its start it is brought down to the limit, 1 here, and kept.
        bool start =
            w.size() >= 2 && w.size() < n.size() && edit_distance(w, n.substr(0, w.size())) == 0;
        std::size_t limit = w.size() <= 3 ? 1 : 2;
        if (start)
            d = std::min(d, limit);
        // The distance must also be less than the word's length, or a single letter would match
        // any other. "-x" does not suggest "-s", but "-S" does, as case costs nothing.
        if (d <= limit && d < std::max<std::size_t>(w.size(), 1))
            near.emplace_back(d, k);
    }
    // Being stable, the sort keeps names of equal distance in the order of known; of repeated
    // names the loop below then keeps the nearest.
    std::stable_sort(near.begin(), near.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::string> names;
    for (const auto& [d, k] : near)
        if (std::find(names.begin(), names.end(), k) == names.end())
            names.push_back(k);
    return names;
}

void add_help_command(CLI::App& program, int& status)
{
    // The parser writes into this string through a reference, after this function has returned;
    // the callback's copy of the pointer keeps it alive. program and status are held by reference
    // and must outlive the parse.
    auto named = std::make_shared<std::string>();
    CLI::App* c = program.add_subcommand(
        "help", "Print the help of polywind-mesh, or of the subcommand named");
    c->add_option("SUBCOMMAND", *named, "check, orient or convert")->type_name("");
    c->callback([&program, named, &status] {
        std::string text;
        if (named->empty()) {
            // The formatter is called directly because program.help() passes on to the chosen
            // subcommand, which is help itself at this point.
            text = program.get_formatter()->make_help(&program, program.get_name(),
                                                      CLI::AppFormatMode::Normal);
        } else {
            const CLI::App* sub = nullptr;
            for (const CLI::App* s : subcommands_of(program))
                if (s->get_name() == *named)
                    sub = s;
            if (!sub) {
                // With a null subcommand the word is reported as no such subcommand, with near
                // names suggested.
                print_message(unknown_argument(program, nullptr, *named));
                status = status_cannot_run;
                return;
            }
            text = sub->help(program.get_name());
        }
        status = print_out(text) ? status_done : status_cannot_run;
    });

    auto shell = std::make_shared<std::string>();
    // The empty group hides the option. Its function runs during the parse and reads program only
    // then, so subcommands added after this call are in the script too.
    program.add_option("--completion", *shell, "print the completion script for bash or zsh")
        ->group("")
        ->each([&program, &status](const std::string& name) {
            std::string script = completion_script(program, name);
            if (script.empty()) {
                print_message("--completion " + shown_name(name) +
                              ": no script for this shell (bash, zsh)");
                status = status_cannot_run;
            } else {
                status = print_out(script) ? status_done : status_cannot_run;
            }
            // Thrown after success as well: it leaves the parse at once, so no subcommand is asked
            // for, and the error carries status as the exit code.
            throw CLI::RuntimeError(status);
        });
}

// An empty result means that the shell is unknown, which the --completion option reports; the
// names are matched exactly, in small letters.
std::string completion_script(const CLI::App& program, const std::string& shell)
{
    if (shell == "bash")
        return bash_script(program);
    if (shell == "zsh")
        return zsh_script(program);
    return "";
}

} // namespace polywind
