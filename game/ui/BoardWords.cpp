/*
 * Looks up the leaderboard's wording by language name in one constant table. Both public functions
 * go through RowFor, so the button's caption and the board's words come from the same row and fall
 * back to English together.
 */
#include "game/ui/BoardWords.h"

#include <array>

namespace {

// Rows are filled by position and the fields after names share one type, so two swapped strings
// still compile and show up in the wrong place. A row that is too short compiles as well and
// leaves its last fields null.
struct Row {
  // Up to three names may lead to one row, as for Chinese; unused places are null.
  std::array<const char*, 3> names;
  // Goes to the bar's button through LeaderboardCaptionFor; the fields below go to the board
  // through BoardWordsFor.
  const char* caption;
  const char* title;
  const char* close;
  const char* noScores;
  const char* notSignedIn;
  const char* today;
  const char* week;
  const char* allTime;
  const char* yourRank;
  const char* loading;
  const char* unreachable;
  const char* waiting;
  const char* name;
  const char* yourName;
  const char* ok;
};

// The English row comes last and is the fallback.
// One row per language: easier to read and compare than one string per line.
// clang-format off
constexpr std::array<Row, 11> kRows{{
    {{"Russian", nullptr, nullptr}, "РЕЙТИНГ", "ЛУЧШИЕ РЕЗУЛЬТАТЫ", "ЗАКРЫТЬ", "Пока нет результатов",
     "Вход не выполнен", "СЕГОДНЯ", "ЗА НЕДЕЛЮ", "ЗА ВСЁ ВРЕМЯ", "ВАШЕ МЕСТО", "Загрузка…", "Нет связи с таблицей",
     "Ждут отправки:", "ИМЯ", "ВАШЕ ИМЯ", "ОК"},
    {{"Ukrainian", nullptr, nullptr}, "РЕЙТИНГ", "НАЙКРАЩІ РЕЗУЛЬТАТИ", "ЗАКРИТИ", "Поки немає результатів",
     "Вхід не виконано", "СЬОГОДНІ", "ЗА ТИЖДЕНЬ", "ЗА ВЕСЬ ЧАС", "ВАШЕ МІСЦЕ", "Завантаження…",
     "Немає зв'язку з таблицею", "Чекають на відправлення:", "ІМ'Я", "ВАШЕ ІМ'Я", "ОК"},
    {{"German", nullptr, nullptr}, "BESTENLISTE", "BESTE ERGEBNISSE", "SCHLIESSEN", "Noch keine Ergebnisse",
     "Nicht angemeldet", "HEUTE", "DIESE WOCHE", "GESAMT", "DEIN PLATZ", "Wird geladen…",
     "Bestenliste nicht erreichbar", "Warten auf Senden:", "NAME", "DEIN NAME", "OK"},
    {{"Polish", nullptr, nullptr}, "RANKING", "NAJLEPSZE WYNIKI", "ZAMKNIJ", "Brak wyników", "Nie zalogowano",
     "DZIŚ", "TEN TYDZIEŃ", "CAŁY CZAS", "TWOJE MIEJSCE", "Ładowanie…", "Brak połączenia z rankingiem",
     "Czeka na wysłanie:", "IMIĘ", "TWOJE IMIĘ", "OK"},
    {{"Turkish", nullptr, nullptr}, "SIRALAMA", "EN İYİ SKORLAR", "KAPAT", "Henüz skor yok", "Giriş yapılmadı",
     "BUGÜN", "BU HAFTA", "TÜM ZAMANLAR", "SIRAN", "Yükleniyor…", "Sıralamaya ulaşılamıyor",
     "Gönderilmeyi bekleyen:", "İSİM", "İSMİN", "TAMAM"},
    {{"Chinese", "ChineseSimplified", "ChineseTraditional"}, "排行榜", "最高分", "关闭", "暂无成绩", "未登录",
     "今天", "本周", "总榜", "你的排名", "加载中…", "无法连接排行榜", "等待发送：", "名字", "你的名字", "确定"},
    {{"Korean", nullptr, nullptr}, "순위표", "최고 점수", "닫기", "아직 점수가 없습니다", "로그인하지 않음", "오늘",
     "이번 주", "전체", "내 순위", "불러오는 중…", "순위표에 연결할 수 없음", "전송 대기:", "이름", "내 이름",
     "확인"},
    {{"Italian", nullptr, nullptr}, "CLASSIFICA", "PUNTEGGI MIGLIORI", "CHIUDI", "Ancora nessun punteggio",
     "Accesso non effettuato", "OGGI", "SETTIMANA", "DI SEMPRE", "LA TUA POSIZIONE", "Caricamento…",
     "Classifica non raggiungibile", "In attesa di invio:", "NOME", "IL TUO NOME", "OK"},
    {{"French", nullptr, nullptr}, "CLASSEMENT", "MEILLEURS SCORES", "FERMER", "Pas encore de score", "Non connecté",
     "AUJOURD'HUI", "CETTE SEMAINE", "TOUJOURS", "TON RANG", "Chargement…", "Classement injoignable",
     "En attente d'envoi :", "NOM", "TON NOM", "OK"},
    {{"Greek", nullptr, nullptr}, "ΚΑΤΑΤΑΞΗ", "ΚΑΛΥΤΕΡΑ ΣΚΟΡ", "ΚΛΕΙΣΙΜΟ", "Δεν υπάρχουν ακόμη σκορ",
     "Δεν έχετε συνδεθεί", "ΣΗΜΕΡΑ", "ΕΒΔΟΜΑΔΑ", "ΣΥΝΟΛΙΚΑ", "Η ΘΕΣΗ ΣΟΥ", "Φόρτωση…",
     "Η κατάταξη δεν είναι διαθέσιμη", "Αναμένουν αποστολή:", "ΟΝΟΜΑ", "ΤΟ ΟΝΟΜΑ ΣΟΥ", "ΟΚ"},
    {{"English", nullptr, nullptr}, "LEADERBOARD", "BEST SCORES", "CLOSE", "No scores yet", "Not signed in", "TODAY",
     "THIS WEEK", "ALL TIME", "YOUR RANK", "Loading…", "Board not reachable", "Waiting to send:", "NAME",
     "YOUR NAME", "OK"},
}};
// clang-format on

const Row& RowFor(const std::string& name) {
  // The match is exact, including case. Null names are skipped first, because comparing a
  // std::string with a null pointer is undefined. "ChineseTraditional" finds the Chinese row by
  // its third name, while "Spanish" matches nothing and gets English.
  for (const Row& row : kRows)
    for (const char* n : row.names)
      if (n && name == n) return row;
  // This is English only while that row stays last and the array's size equals the number of rows;
  // a larger size would add a last row of nulls. The reference stays valid because the table lives
  // as long as the program.
  return kRows.back();
}

}  // namespace

// A word added to Row reaches the board only when it is copied here too.
rd::LeaderboardWords BoardWordsFor(const std::string& name) {
  const Row& r = RowFor(name);
  rd::LeaderboardWords w;
  w.title = r.title;
  w.close = r.close;
  w.noScores = r.noScores;
  w.notSignedIn = r.notSignedIn;
  w.today = r.today;
  w.week = r.week;
  w.allTime = r.allTime;
  w.yourRank = r.yourRank;
  w.loading = r.loading;
  w.unreachable = r.unreachable;
  w.waiting = r.waiting;
  w.name = r.name;
  w.yourName = r.yourName;
  w.ok = r.ok;
  return w;
}

// Builds a std::string from the pointer, so the caption must not be null in any row.
std::string LeaderboardCaptionFor(const std::string& name) { return RowFor(name).caption; }
