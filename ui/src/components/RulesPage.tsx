import { useI18n } from '../i18n/I18nProvider';

export function RulesPage() {
  const { t } = useI18n();
  return (
    <section className="section-page" data-testid="screen-rules">
      <div className="eyebrow">{t.rulesPage.eyebrow}</div>
      <h1 className="title">{t.rulesPage.title}</h1>
      <p className="lead">{t.rulesPage.lead}</p>
      <div className="rule-grid">
        {t.rulesPage.items.map((item) => (
          <div className="rule-card" key={item.title}>
            <h2 className="section-title">
              {item.title} <span className="badge accent">{t.nav.soon}</span>
            </h2>
            <p className="section-text">{item.text}</p>
          </div>
        ))}
      </div>
    </section>
  );
}
