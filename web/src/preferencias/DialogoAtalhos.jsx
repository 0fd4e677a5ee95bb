// The fixed sheet of keyboard shortcuts.
import { IconKeyboard } from '@tabler/icons-react';
import { Modal } from '../principal/Modal.jsx';
import { Tecla } from '../tema/controles.jsx';
import { usarT } from '../i18n/usarT.js';

export const GRUPOS_ATALHOS = [
  ['atalhos.gravacao', [[['Ctrl', 'Shift', 'R'], 'atalhos.gravarParar'], [['Ctrl', 'Shift', 'P'], 'atalhos.pausarRetomar']]],
  ['atalhos.desenho', [[['Ctrl', 'D'], 'atalhos.limpar'], [['Ctrl', 'Z'], 'atalhos.desfazerTraco'], [['Esc'], 'atalhos.sairDesenho']]],
  [
    'atalhos.reproducao',
    [
      [['tecla.espaco'], 'atalhos.tocarPausar'],
      [['←', '→'], 'atalhos.quadro'],
      [['Shift', '←'], 'atalhos.segundo'],
      [['Home'], 'atalhos.inicio'],
      [['End'], 'atalhos.fim'],
    ],
  ],
  [
    'atalhos.edicao',
    [
      [['S'], 'atalhos.dividir'],
      [['Ctrl', 'K'], 'atalhos.cortar'],
      [['Del'], 'atalhos.excluir'],
      [['Z'], 'atalhos.zoom'],
      [['T'], 'atalhos.texto'],
      [['Ctrl', 'R'], 'atalhos.velocidade'],
      [['M'], 'atalhos.silenciar'],
      [['Ctrl', 'Z'], 'atalhos.desfazer'],
      [['Ctrl', 'Y'], 'atalhos.refazer'],
      [['Ctrl', 'A'], 'atalhos.selecionarTudo'],
    ],
  ],
  [
    'atalhos.timelineJanela',
    [
      [['V'], 'atalhos.selecao'],
      [['C'], 'atalhos.navalha'],
      [['H'], 'atalhos.mao'],
      [['Ctrl', '+'], 'atalhos.aproximar'],
      [['Shift', 'Z'], 'atalhos.ajustar'],
      [['Ctrl', 'B'], 'atalhos.biblioteca'],
      [['Ctrl', 'P'], 'atalhos.propriedades'],
      [['F11'], 'atalhos.telaCheia'],
    ],
  ],
  [
    'atalhos.arquivo',
    [
      [['Ctrl', 'S'], 'atalhos.salvar'],
      [['Ctrl', 'E'], 'atalhos.exportar'],
      [['Ctrl', 'N'], 'atalhos.novo'],
      [['Ctrl', 'O'], 'atalhos.abrir'],
      [['Ctrl', ','], 'prefs.titulo'],
      [['Ctrl', '/'], 'atalhos.titulo'],
    ],
  ],
];

export function DialogoAtalhos({ onFechar }) {
  const t = usarT();
  return (
    <Modal icon={<IconKeyboard size={15} className="md-icone" />} title={t('atalhos.titulo')} close={onFechar} width={640}>
      <div className="at-grade">
        {GRUPOS_ATALHOS.map(([secao, linhas]) => (
          <div className="at-grupo" key={secao}>
            <div className="rotulo-secao">{t(secao)}</div>
            {linhas.map(([teclas, acao], i) => (
              <div className="at-linha" key={i}>
                <span className="cinza2">{t(acao)}</span>
                <span className="at-teclas">
                  {teclas.map((k, j) => (
                    <Tecla key={j}>{k === 'tecla.espaco' ? t(k) : k}</Tecla>
                  ))}
                </span>
              </div>
            ))}
          </div>
        ))}
      </div>
    </Modal>
  );
}
