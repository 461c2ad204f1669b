/*
 * Holds the preset texts as two constant tables, with no logic beyond filling them. Each table is
 * built the first time its accessor runs and is handed out by const reference, so callers share
 * one list, in the order written here. The first table names a profile key in each entry, while
 * the second goes through a helper that sets the same key throughout. Feature lines are plain
 * display strings: nothing here turns them into settings, so editing one changes only what is
 * read. Titles are the identity of an entry, so a new one must not repeat a title from either
 * table.
 */
#include "tessamir/channelz/channel_templates.h"

namespace tzm {

namespace {

// Takes narrow literals so that the table below can stay short. Title and description have the
// same type, so the compiler will not notice if a call swaps them. The feature strings become
// QStrings through the implicit conversion from const char*, which reads UTF-8; building with
// QT_NO_CAST_FROM_ASCII would reject those lists.
ChannelTemplate dev(const char* title, MaterialGlyph icon, const char* description,
                    QStringList features) {
  // Filled by position, so the order must follow the struct's fields: the profile key goes between
  // icon and description, although it is no parameter. The "Gamers" call, for example, gives that
  // title, the sportsEsports icon, "just_chat", its description and three features. The list
  // arrives by value and is moved on.
  return {QString::fromUtf8(title), icon, QStringLiteral("just_chat"),
          QString::fromUtf8(description), std::move(features)};
}

}  // namespace

// The icon font we ship holds the filled forms only, so the outlined icons named for some
// templates show filled.
const QList<ChannelTemplate>& ChannelTemplates::builtIn() {
  static const QList<ChannelTemplate> templates = {
      {QStringLiteral("Just Chat"),
       MaterialGlyph::chatBubbleOutline,
       QStringLiteral("just_chat"),
       QStringLiteral("Keep conversations light and easy for everyday chatter with friends and "
                      "teammates."),
       {QStringLiteral("Simple chat to focus on the conversation"),
        QStringLiteral("Regular text and media messages"), QStringLiteral("Regular style chat")}},
      {QStringLiteral("Ultra Secure"),
       MaterialGlyph::lockOutline,
       QStringLiteral("ultra_secure"),
       QStringLiteral("Lock down your most sensitive conversations with layered security defaults "
                      "and audit trails."),
       {QStringLiteral("Device-bound encryption keys"),
        QStringLiteral("Ephemeral message shredding"),
        QStringLiteral("Trust level approvals before joining")}},
      {QStringLiteral("Friends & Family"),
       MaterialGlyph::peopleAlt,
       QStringLiteral("friends_and_family"),
       QString::fromUtf8("A private space for the people who matter most \u2014 trusted friends "
                         "and family in one cozy group."),
       {QStringLiteral("Dual-layer AEAD encryption"),
        QString::fromUtf8("Trusted circle \u2014 photo metadata kept for shared memories"),
        QStringLiteral("Plan schedules, share memories, stay connected")}},
      {QStringLiteral("Couples"),
       MaterialGlyph::favoriteBorder,
       QStringLiteral("couples"),
       QStringLiteral("Focus on your partner with a private space for planning, reflecting, and "
                      "celebrating milestones."),
       {QStringLiteral("Shared mood journal entries"),
        QStringLiteral("Anniversary countdown widgets"),
        QStringLiteral("Private media vault shortcuts")}},
      {QStringLiteral("Bro Chat"),
       MaterialGlyph::handshake,
       QStringLiteral("bro_chat"),
       QStringLiteral("Keep the crew in sync for meetups, workouts, and all the inside jokes that "
                      "matter."),
       {QStringLiteral("Bro, bro!, brah"),
        QStringLiteral("A style of chat that is totally bro-ish"),
        QStringLiteral("Inspired by the legendary bro app (Silicon Valley TV)")}},
      {QStringLiteral("Hobbies Group"),
       MaterialGlyph::interests,
       QStringLiteral("hobbies_group"),
       QString::fromUtf8("Connect around a shared interest \u2014 members may not know each "
                         "other, so privacy defaults are stronger."),
       {QStringLiteral("Triple-layer AEAD encryption"),
        QStringLiteral("Photo metadata stripped by default (strangers group)"),
        QStringLiteral("Stronger ratchet cadence")}},
  };
  // The static outlives the call, so the reference stays good after returning. A caller wanting
  // both tables has to make a new list: builtIn() + developerMode() gives 21 entries and leaves
  // the two originals as they are.
  return templates;
}

// Icons of our own choice: "Work Standup" to "Weekend Plans" (none was given), and "Parents"
// (groups: the font we ship predates diversity_3).
const QList<ChannelTemplate>& ChannelTemplates::developerMode() {
  // A separate static, so it is not built until someone asks for it. Nothing here checks whether
  // developer mode is on; that choice rests with the caller. An entry that needs another profile
  // cannot use dev() and has to be written out field by field, as in the table above.
  static const QList<ChannelTemplate> templates = {
      dev("Hack Night", MaterialGlyph::code,
          "Coordinate late-night coding sessions with tools tailored for builders and tinkerers.",
          {"Live snippet formatting", "Issue tracker summaries", "Pairing queue assignments"}),
      dev("Gamers", MaterialGlyph::sportsEsports,
          "Organize squads, raids, and tournaments while keeping strategy talk front and center.",
          {"Matchmaking availability board", "Voice channel handoff reminders",
           "Loot drop announcements"}),
      dev("Study Group", MaterialGlyph::lightbulbOutline,
          "Stay on top of coursework with focused planning that keeps every member accountable.",
          {"Assignment milestone alerts", "Shared flashcard decks", "Focus session timers"}),
      dev("Book Club", MaterialGlyph::menuBook,
          "Discuss chapters, track progress, and decide the next read without endless side chats.",
          {"Reading schedule checkpoints", "Quote clipping and reactions",
           "Next pick voting polls"}),
      dev("Parents", MaterialGlyph::groups,
          "Coordinate parenting teams, school runs, and urgent updates with peace of mind.",
          {"Permission slip tracking", "Carpool duty rotation",
           "Urgent alerts with acknowledgments"}),
      dev("Neighbors", MaterialGlyph::home,
          "Keep the block connected with community updates, safety notes, and local resources.",
          {"Community bulletin board", "Lost-and-found spotlight", "Shared resource lending log"}),
      dev("Volunteers", MaterialGlyph::volunteerActivism,
          "Rally volunteers around causes with scheduling, tracking, and quick gratitude "
          "shoutouts.",
          {"Shift scheduling and swaps", "Impact summary recaps", "Donation drive prompts"}),
      dev("Crypto Talk", MaterialGlyph::currencyBitcoin,
          "Dive into market movements with real-time insights and curated discussion threads.",
          {"Real-time price alerts", "Portfolio snapshot sharing", "Weekly sentiment polls"}),
      dev("Work Standup", MaterialGlyph::work,
          "Structure daily standups and keep blockers visible without derailing the workday.",
          {"Auto-generated daily prompts", "Blocker escalation notices",
           "Timeline exports to PM tools"}),
      dev("Developers", MaterialGlyph::terminal,
          "Ship code faster with visibility into builds, reviews, and postmortems.",
          {"Build status streaming", "Pull request reminders", "Incident postmortem templates"}),
      dev("Sales Team", MaterialGlyph::trendingUp,
          "Hit revenue goals with live deal tracking and built-in recognition loops.",
          {"Quota tracker dashboards", "Lead routing notifications", "Recognition shoutouts"}),
      dev("Caretakers", MaterialGlyph::medicalServices,
          "Coordinate care plans across family members, nurses, and providers with clarity.",
          {"Medication timing alerts", "Care note journaling", "Emergency escalation tree"}),
      dev("Travel Crew", MaterialGlyph::flight,
          "Plan unforgettable trips with collaborative itineraries and smart reminders.",
          {"Itinerary timeline builder", "Budget split calculator", "Packing checklist sync"}),
      dev("Movie Night", MaterialGlyph::localMovies,
          "Host seamless watch parties and keep the hype rolling between showtimes.",
          {"Movie voting ballots", "Snack duty reminders", "Streaming link shortcuts"}),
      dev("Weekend Plans", MaterialGlyph::weekend,
          "Line up weekend adventures with collaborative planning and quick polls.",
          {"Shared to-do board", "Weather-aware suggestions", "Split cost estimates"}),
  };
  return templates;
}

}  // namespace tzm
